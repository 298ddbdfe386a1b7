#include "commands/tool_ports.h"

#include "common/console.h"

namespace {

constinit port_object g_ports[TRANSPORT_SLOT_COUNT]{};
constinit uint32_t g_current_devIdx = DEVIDX_NONE;
constinit port_flags g_flags{};
constinit uint32_t g_closed_log_failures = 0;  // of ports already given back
// A port was taken since the run started: until then the ports' memory is
// left untouched, so that a run that opens none never faults it in.
constinit bool g_ports_touched = false;

// What the command set-up hands to the tear-down.
struct command_setup {
    FILE* rif_log_file;
    bool interrupt_pin_given;
    bool log_file_held;     // one log file for every port of the run
    bool log_file_created;  // while held: the file was created (or its creation failed)
    bool log_file_failed;   // the last set-up was asked for a RIF log file and could not create it
};
constinit command_setup g_setup{};
// What asks the run's ports to stop (a signal while the run keeps a record).
constinit const std::atomic<bool>* g_stop = nullptr;

const char* const INTERRUPT_DEFAULT_ONLY =
    "Interrupt is supported only for default transport initialized with init_transport()\n";

// The current port, when it is in use and carries the current index.
bool is_current(const port_object* port) {
    return port != nullptr && port->in_use != 0 && port->devIdx == g_current_devIdx;
}

void give_back(port_object& port) {
    g_closed_log_failures += port.log_file_failures;
    port.log_file_failures = 0;
}

}  // namespace

bool transport_debug() {
    return g_flags.debug;
}

bool transport_dry_run() {
    return g_flags.dry_run;
}

bool open_diagnostics() {
    return g_flags.open_diagnostics;
}

port_flags run_port_flags() {
    return g_flags;
}

void set_run_stop(const std::atomic<bool>* stop) {
    g_stop = stop;
}

namespace {

void spread_flags() {
    if (!g_ports_touched) {
        return;
    }
    for (port_object& port : g_ports) {
        if (port.in_use != 0) {
            port.flags = g_flags;
        }
    }
}

}  // namespace

void set_open_diagnostics(bool on) {
    g_flags.open_diagnostics = on;
    spread_flags();
}

void set_exchange_timeout(uint32_t timeout_ms) {
    g_flags.timeout_ms = timeout_ms;
    spread_flags();
}

void set_transport_flags(bool debug, bool dry_run) {
    g_flags.debug = debug;
    g_flags.dry_run = dry_run;
    spread_flags();
}

int init_transport(const char* port_name, uint32_t bitrate) {
    if (g_current_devIdx != DEVIDX_NONE) {
        return 2;
    }
    port_name_fields fields{};
    if (parse_port_name(port_name, fields) != 0) {
        return 2;
    }
    g_current_devIdx = port_name_devidx(fields);
    if (open_read_port(fields, bitrate, g_current_devIdx) != 0) {
        g_current_devIdx = DEVIDX_NONE;
        return 2;
    }
    return 0;
}

namespace {

// A free port of the run for devIdx, or null after the table's message.
port_object* take_port(uint32_t devIdx) {
    g_ports_touched = true;
    port_object* port = nullptr;
    for (port_object& candidate : g_ports) {
        if (candidate.in_use == 0) {
            port = &candidate;
            break;
        }
    }
    if (port == nullptr) {
        console_printf("No more transport slots available\n");
        return nullptr;
    }
    for (const port_object& other : g_ports) {
        if (other.in_use != 0 && other.devIdx == devIdx) {
            console_printf("Cannot allocate transport devIdx 0x%08x because it is already allocated\n", devIdx);
            return nullptr;
        }
    }
    init_port(*port, g_flags, console_out{});
    port->stop = g_stop;
    return port;
}

}  // namespace

int open_read_port(const port_name_fields& fields, uint32_t bitrate, uint32_t devIdx) {
    port_object* port = take_port(devIdx);
    return port != nullptr ? open_parsed_port(*port, fields, bitrate, devIdx) : 2;
}

int open_transport(const char* port_name, uint32_t bitrate, uint32_t devIdx) {
    port_object* port = take_port(devIdx);
    return port != nullptr ? open_port(*port, port_name, bitrate, devIdx) : 2;
}

port_object* get_transport(uint32_t devIdx) {
    if (devIdx == DEVIDX_NONE || !g_ports_touched) {
        return nullptr;
    }
    uint32_t key = (devIdx & DEVIDX_EXPLICIT) != 0 ? devIdx : g_current_devIdx;
    for (port_object& port : g_ports) {
        if (port.in_use != 0 && (key == DEVIDX_NONE || port.devIdx == key)) {
            return &port;
        }
    }
    return nullptr;
}

int apply_transport_options(const transport_options& options, FILE*& log_file) {
    log_file = nullptr;
    g_setup.log_file_failed = false;
    const char* path = options.rif_log_file;
    port_object* current = get_transport(0);
    if (path != nullptr && g_setup.log_file_held && g_setup.log_file_created) {
        if (g_setup.rif_log_file != nullptr && current != nullptr) {
            attach_rif_log_file(*current, g_setup.rif_log_file);
        }
        g_setup.log_file_failed = g_setup.rif_log_file == nullptr;
    } else if (path != nullptr) {
        g_setup.log_file_created = true;
        FILE* file = open_rif_log_file(console_out{}, path);
        if (file == nullptr) {
            g_setup.log_file_failed = true;
        } else {
            if (g_setup.rif_log_file != nullptr) {
                fclose(g_setup.rif_log_file);
            }
            g_setup.rif_log_file = file;
            if (current != nullptr) {
                attach_rif_log_file(*current, file);
            }
        }
    }
    log_file = g_setup.rif_log_file;

    set_transport_flags(options.debug, options.dry_run);

    g_setup.interrupt_pin_given = options.interrupt_pin != -1;
    if (!g_setup.interrupt_pin_given) {
        return 0;
    }
    if (is_current(current)) {
        console_printf("Interrupts aren't supported on current platform...\n");
    } else {
        console_printf("%s", INTERRUPT_DEFAULT_ONLY);
    }
    return options.dry_run ? 0 : 2;
}

bool rif_log_file_failed() {
    return g_setup.log_file_failed;
}

int deinit_transport() {
    port_object* port = get_transport(0);
    if (port != nullptr) {
        attach_rif_log_file(*port, nullptr);
    }
    if (g_setup.rif_log_file != nullptr && !g_setup.log_file_held) {
        fclose(g_setup.rif_log_file);
        g_setup.rif_log_file = nullptr;
    }
    if (g_setup.interrupt_pin_given && !is_current(port)) {
        console_printf("%s", INTERRUPT_DEFAULT_ONLY);
        console_printf("Error while closing interrupts for I2C");
    }
    g_setup.interrupt_pin_given = false;

    int status = 2;
    if (port != nullptr) {
        status = release_transport(*port);
    }
    g_current_devIdx = DEVIDX_NONE;
    return status;
}

void hold_rif_log_file() {
    g_setup.log_file_held = true;
    g_setup.log_file_created = false;
}

void release_rif_log_file() {
    if (g_setup.rif_log_file != nullptr) {
        fclose(g_setup.rif_log_file);
        g_setup.rif_log_file = nullptr;
    }
    g_setup.log_file_held = false;
    g_setup.log_file_created = false;
}

int release_transport(port_object& port) {
    if (port.in_use == 0) {
        return 0;
    }
    const int status = close_port(port);
    if (status == 0) {
        give_back(port);
    }
    return status;
}

uint32_t log_file_failures() {
    uint32_t total = g_closed_log_failures;
    if (!g_ports_touched) {
        return total;
    }
    for (const port_object& port : g_ports) {
        total += port.log_file_failures;
    }
    return total;
}

port_object& closed_port() {
    static port_object closed{};
    return closed;
}

port_object& port_for(uint32_t devIdx) {
    port_object* port = get_transport(devIdx);
    return port != nullptr ? *port : closed_port();
}

void reset_run_ports() {
    for (port_object& port : g_ports) {
        if (port.in_use != 0) {
            (void)release_transport(port);
            port.in_use = 0;
            port.lock.reset();
        }
    }
    g_current_devIdx = DEVIDX_NONE;
}

port_object* run_ports() {
    return g_ports;
}

uint32_t current_run_devidx() {
    return g_current_devIdx;
}
