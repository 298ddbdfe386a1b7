#include "commands/command_port.h"

#include "commands/capture_record.h"
#include "commands/run_report.h"
#include "common/console.h"
#include "transport/transport_media.h"

transport_options command_transport_options(const parsed_request& request) {
    return transport_options{
        .debug = request.debug != 0,
        .dry_run = request.nosend != 0,
        .rif_log_file = request.rif_log != 0 ? request.rif_log_file : nullptr,
        .interrupt_pin = request.interrupt_pin,
    };
}

command_port::~command_port() {
    if (opened) {
        (void)close();
    }
}

int32_t transport_of_port_word(const char* port_name) {
    return transport_type_of(medium_of_port_word(port_name));
}

namespace {

// The port and error a holder records into: the entry given, else the run's
// own; null without a record.
record_port* recorded_port(record_port_entry* entry) {
    run_record* record = tool_record();
    if (record == nullptr) {
        return nullptr;
    }
    return entry != nullptr ? &entry->port : &record->port;
}

record_error* recorded_error(record_port_entry* entry) {
    run_record* record = tool_record();
    if (record == nullptr) {
        return nullptr;
    }
    return entry != nullptr ? &entry->error : &record->error;
}

void record_open_failure(record_port_entry* entry) {
    if (record_error* error = recorded_error(entry); error != nullptr) {
        record_failure(*error, RECORD_STAGE_PORT_OPEN);
    }
}

}  // namespace

int command_port::open(const char* port_name, const parsed_request& request) {
    record_port* recorded = recorded_port(record_entry);
    if (recorded != nullptr) {
        record_port_word(*recorded, port_name, transport_of_port_word(port_name));
    }
    // A negative /bitrate is passed on as the unsigned rate it reads as, so the
    // port refuses it rather than quietly running at the default.
    if (init_transport(port_name, static_cast<uint32_t>(request.bitrate)) != 0) {
        record_open_failure(record_entry);
        return 2;
    }
    opened = true;
    opened_port = get_transport(0);
    if (recorded != nullptr && opened_port != nullptr) {
        record_port_opened(*recorded, *opened_port);
    }
    return 0;
}

int command_port::set_up(const transport_options& options) {
    const int status = apply_transport_options(options, rif_log_file);
    if (status != 0) {
        record_open_failure(record_entry);
    }
    return status;
}

int command_port::set_up_capture(const transport_options& options) {
    const int status = set_up(options);
    if (status == 0 && rif_log_file_failed()) {
        record_capture_failure();
        return 2;
    }
    return status;
}

int command_port::open_and_set_up(const char* port_name, const parsed_request& request) {
    if (open(port_name, request) != 0) {
        return 2;
    }
    return set_up(command_transport_options(request));
}

int command_port::close() {
    opened = false;
    opened_port = nullptr;
    rif_log_file = nullptr;
    return deinit_transport();
}

namespace {

// Longest per-port log file name, the terminating zero included.
constexpr size_t PORT_LOG_NAME_SIZE = 260;

// Creates "<path>-<port>" for writing. Null when the name does not fit or the
// file cannot be created (then after its message).
FILE* open_port_log(const char* path, const char* port_name) {
    char name[PORT_LOG_NAME_SIZE];
    const int n = snprintf(name, sizeof name, "%s-%s", path, port_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
        return nullptr;
    }
    return open_rif_log_file(console_out{}, name);
}

}  // namespace

command_slot::~command_slot() {
    (void)close();
}

int command_slot::open(const port_arg& port, const transport_options& options) {
    record_port* recorded = recorded_port(record_entry);
    if (recorded != nullptr) {
        record_port_word(*recorded, port.name, transport_of_port_word(port.name));
    }
    const int status = open_slot(port, options);
    if (status != 0) {
        record_open_failure(record_entry);
    } else if (recorded != nullptr) {
        if (const port_object* opened_port = get_transport(devIdx); opened_port != nullptr) {
            record_port_opened(*recorded, *opened_port);
        }
    }
    return status;
}

int command_slot::open_slot(const port_arg& port, const transport_options& options) {
    // An automatic-detection word names no single port.
    if (port.auto_detect != 0) {
        console_printf("Cannot parse port name '%s'\n", port.name);
        return 2;
    }
    port_name_fields fields{};
    if (parse_port_name(port.name, fields) != 0) {
        return 2;
    }
    devIdx = port_name_devidx(fields) | DEVIDX_EXPLICIT;
    if (options.rif_log_file != nullptr) {
        log_file = open_port_log(options.rif_log_file, port.name);
    }
    // Before the open, so that a dry run opens nothing.
    set_transport_flags(options.debug, options.dry_run);
    if (options.interrupt_pin != -1) {
        console_printf("Interrupt is supported only for default transport initialized with init_transport()\n");
        if (!options.dry_run) {
            return 2;
        }
    }
    // Every port opens at its medium's default speed.
    if (open_transport(port.name, 0, devIdx) != 0) {
        return 2;
    }
    opened = true;
    if (log_file != nullptr) {
        if (port_object* port = get_transport(devIdx); port != nullptr) {
            attach_rif_log_file(*port, log_file);
        }
    }
    return 0;
}

int command_slot::close() {
    port_object* slot = opened ? get_transport(devIdx) : nullptr;
    if (slot != nullptr) {
        attach_rif_log_file(*slot, nullptr);
    }
    if (log_file != nullptr) {
        fclose(log_file);
        log_file = nullptr;
    }
    if (!opened) {
        return 0;
    }
    opened = false;
    return slot == nullptr || release_transport(*slot) != 0 ? 2 : 0;
}

int close_command_slots(command_slot* slots, size_t count) {
    int status = 0;
    for (size_t i = 0; i < count; ++i) {
        if (slots[i].close() != 0) {
            status = 2;
        }
    }
    return status;
}
