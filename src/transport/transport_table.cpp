/*
 * Takes a port from blank through open to closed. The port word is parsed into fields, their
 * transport type picks a row of the media table, and that row's attach opens the medium and sets
 * ops. A failed parse, a failed attach and a successful close all end in free_port, so in_use
 * tells whether a port holds anything. init_port has to come first, because opening leaves flags
 * and out as it finds them.
 */
#include "transport/transport_table.h"

#include <cerrno>
#include <cstring>

#include "transport/rif_log_records.h"
#include "common/console.h"
#include "common/clock.h"
#include "transport/transport_media.h"

namespace {

// Leaves medium, bitrate and the address fields at their last values; in_use 0 is what close_port
// goes by.
void free_port(port_object& port) {
    port.in_use = 0;
    port.is_open = 0;
    port.ops = nullptr;
    port.lock.reset();
}

}  // namespace

void init_port(port_object& port, const port_flags& flags, const console_out& out) {
    port.ops = nullptr;
    port.medium = nullptr;
    port.devIdx = DEVIDX_NONE;
    port.bitrate = 0;
    port.is_open = 0;
    port.i2c_address = 0;
    port.port_number = 0;
    port.lock.reset();
    port.in_use = 0;
    port.timeout_ms = TRANSPORT_DEFAULT_TIMEOUT_MS;
    port.timed_out = 0;
    port.flags = flags;
    port.out = out;
    port.rif_log_file = nullptr;
    port.log_file_failures = 0;
    port.stop = nullptr;
}

int open_port(port_object& port, const char* port_name, uint32_t bitrate, uint32_t devIdx) {
    port_name_fields fields{};
    if (parse_port_name(port.out, port_name, fields) != 0) {
        free_port(port);
        return 2;
    }
    return open_parsed_port(port, fields, bitrate, devIdx);
}

int open_parsed_port(port_object& port, const port_name_fields& fields, uint32_t bitrate, uint32_t devIdx) {
    if (ex_get_tick_count() == 0) {
        out_printf(port.out, "Error: ex_get_tick_count() appears to be implemented incorrectly (returned 0 ms)\n");
        return 2;
    }
    if (ex_get_timestamp_us() == 0) {
        out_printf(port.out, "Error: ex_get_timestamp_us() appears to be implemented incorrectly (returned 0 us)\n");
    }
    port.in_use = 1;
    port.devIdx = devIdx;
    port.is_open = 0;
    port.ops = nullptr;
    port.medium = nullptr;
    // Made before attach runs, which may count on it; emplace also replaces a lock left by an
    // earlier open.
    port.lock.emplace();
    port.timeout_ms = TRANSPORT_DEFAULT_TIMEOUT_MS;
    port.timed_out = 0;
    port.rif_log_file = nullptr;

    int status = 2;
    if (const transport_medium* medium = medium_of_type(fields.transport); medium != nullptr) {
        port.medium = medium;
        status = medium->attach(port, fields, bitrate);
    }
    if (status != 0) {
        free_port(port);
    }
    return status;
}

int close_port(port_object& port) {
    if (port.in_use == 0) {
        return 0;
    }
    // Detached before the close. If the close then fails, the port stays in use and close_port can
    // be called again, but without its log file.
    attach_rif_log_file(port, nullptr);
    int status = port.ops != nullptr && port.ops->close != nullptr ? port.ops->close(port) : 0;
    if (status == 0) {
        free_port(port);
    }
    return status;
}

FILE* open_rif_log_file(const console_out& out, const char* path) {
    FILE* file = fopen(path, "wb");
    if (file == nullptr) {
        // strerror and out_printf are free to change errno, and the message needs it twice.
        int error = errno;
        out_printf(out, "Failed to open file '%s' for write. Errno %d '%s'\r\n", path, error, strerror(error));
        return nullptr;
    }
    // Unbuffered: each record is one write, and a write that fails says so at once.
    (void)setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

void attach_rif_log_file(port_object& port, FILE* file) {
    port.rif_log_file = file;
    if (port.medium != nullptr && port.medium->set_log_hook != nullptr) {
        // The writer is handed the port, not the file, as its context.
        port.medium->set_log_hook(port, file != nullptr ? log_file_writer : nullptr, file != nullptr ? &port : nullptr);
    }
}
