#include "commands/multiport_zeqget.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands/leaf_request.h"
#include "transport/rif_log_records.h"
#include "common/console.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"
#include "transport/transport_table.h"

namespace {

// Longest per-port log file name, the terminating zero included.
constexpr size_t PORT_LOG_NAME_SIZE = 260;

// What the command holds for one listed port.
struct multiport_port {
    uint32_t devIdx;  // bit 31 set
    bool opened;      // a transport slot was allocated and opened for it
    FILE* log_file;   // the per-port RIF log file, or null
};

// The RIF log file of the run: /rif-log-file, or the output file when the log
// source is the RIF stream. Null when there is none.
const char* rif_log_path(const parsed_request& request) {
    if (request.output_given != 0 && request.output_file != nullptr && request.log_source == 1) {
        return request.output_file;
    }
    return request.rif_log != 0 ? request.rif_log_file : nullptr;
}

// Creates "<path>-<port>" for writing. Null when the name does not fit or the
// file cannot be created (then after its message).
FILE* open_port_log(const char* path, const char* port_name) {
    char name[PORT_LOG_NAME_SIZE];
    const int n = snprintf(name, sizeof name, "%s-%s", path, port_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
        return nullptr;
    }
    return open_rif_log_file(name);
}

// Opens every listed port. 0 when all opened; 2 at the first that did not.
int open_ports(const multiport_args& multiport, const parsed_request& request, multiport_port* ports) {
    const char* log_path = rif_log_path(request);
    for (size_t i = 0; i < multiport.port_count; ++i) {
        const port_arg& port = multiport.port[i];
        port_name_fields fields{};
        // An automatic-detection word names no single port.
        if (port.auto_detect != 0) {
            console_printf("Cannot parse port name '%s'\n", port.name);
            return 2;
        }
        if (parse_port_name(port.name, fields) != 0) {
            return 2;
        }
        ports[i].devIdx = port_name_devidx(fields) | DEVIDX_EXPLICIT;
        if (log_path != nullptr) {
            ports[i].log_file = open_port_log(log_path, port.name);
        }
        // Before the open, so that a dry run opens nothing.
        set_transport_flags(request.debug != 0, request.nosend != 0);
        if (request.interrupt_pin != -1) {
            console_printf("Interrupt is supported only for default transport initialized with init_transport()\n");
            if (request.nosend == 0) {
                return 2;
            }
        }
        if (open_transport(port.name, 0, ports[i].devIdx) != 0) {
            return 2;
        }
        ports[i].opened = true;
        if (ports[i].log_file != nullptr) {
            attach_rif_log_file(get_transport(ports[i].devIdx), ports[i].log_file);
        }
    }
    return 0;
}

// Asks every port in turn. 2 when any request failed or the size is refused.
int request_ports(const multiport_args& multiport, const parsed_request& request, const multiport_port* ports) {
    static uint8_t value[ZEQ_MAX_DATA_SIZE];
    const uint32_t size = static_cast<uint32_t>(multiport.size);
    int status = 0;
    for (size_t i = 0; i < multiport.port_count; ++i) {
        memset(value, 0, sizeof value);
        if (size > ZEQ_MAX_DATA_SIZE) {
            console_printf("Requested data size %u is bigger than available buffer %zu bytes\n", size,
                           ZEQ_MAX_DATA_SIZE);
            return 2;
        }
        console_printf("Requesting device %s:\n", multiport.port[i].name);
        uint16_t length = 0;
        const int32_t result = leaf_get(ports[i].devIdx, multiport.dest[i], multiport.leaf_address, size, value,
                                        sizeof value, length);
        if (request.nosend == 0) {
            print_result_code(result);
        }
        if (result != ZEQ_RESULT_OK) {
            status = 2;
        } else {
            print_value_line(value, length);
        }
    }
    return status;
}

// Detaches and closes every per-port file and closes and frees every opened
// port. 2 when an opened port is gone or does not close.
int close_ports(size_t count, multiport_port* ports) {
    int status = 0;
    for (size_t i = 0; i < count; ++i) {
        transport_slot* slot = ports[i].opened ? get_transport(ports[i].devIdx) : nullptr;
        if (slot != nullptr) {
            slot->rif.log_hook = nullptr;
            slot->rif.log_context = nullptr;
        }
        if (ports[i].log_file != nullptr) {
            fclose(ports[i].log_file);
            ports[i].log_file = nullptr;
        }
        if (!ports[i].opened) {
            continue;
        }
        if (slot == nullptr || release_transport(*slot) != 0) {
            status = 2;
        }
        ports[i].opened = false;
    }
    return status;
}

}  // namespace

int multiport_zeqget_command(const multiport_args& multiport, const parsed_request& request) {
    multiport_port ports[MULTIPORT_MAX_PORTS] = {};
    const size_t count = multiport.port_count < MULTIPORT_MAX_PORTS ? multiport.port_count : MULTIPORT_MAX_PORTS;
    multiport_args bounded = multiport;
    bounded.port_count = count;

    int status = 2;
    if (count > 0 && open_ports(bounded, request, ports) == 0) {
        status = request_ports(bounded, request, ports);
    }
    if (close_ports(count, ports) != 0) {
        status = 2;
    }
    return status;
}
