#include "commands/multiport_zeqget.h"

#include "commands/tool_ports.h"
#include <cstring>

#include "commands/command_port.h"
#include "commands/fwlogs.h"
#include "commands/leaf_record.h"
#include "commands/leaf_request.h"
#include "commands/run_report.h"
#include "common/console.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"
#include "transport/transport_table.h"

namespace {

// The record entry of port i once it was tried, or null (no record, or past
// what it keeps).
record_port_entry* entry_of(size_t i) {
    run_record* record = tool_record();
    return record != nullptr && i < record->port_count ? &record->ports[i] : nullptr;
}

// Opens every listed port. 0 when all opened; 2 at the first that did not.
// Each port tried gets its entry in the run's record.
int open_ports(const multiport_args& multiport, const transport_options& options, command_slot* ports) {
    for (size_t i = 0; i < multiport.port_count; ++i) {
        run_record* record = tool_record();
        ports[i].record_entry = record != nullptr ? add_port_entry(*record) : nullptr;
        if (ports[i].open(multiport.port[i], options) != 0) {
            return 2;
        }
    }
    return 0;
}

// The run failed: its error is that of the first port that failed.
void record_run_failure(size_t count) {
    run_record* record = tool_record();
    if (record == nullptr) {
        return;
    }
    for (size_t i = 0; i < count && i < record->port_count; ++i) {
        if (record->ports[i].error.present) {
            record->error = record->ports[i].error;
            return;
        }
    }
}

// Asks every port in turn. 2 when any request failed or the size is refused.
int request_ports(const multiport_args& multiport, const parsed_request& request, const command_slot* ports) {
    static uint8_t value[ZEQ_MAX_DATA_SIZE];
    const uint32_t size = static_cast<uint32_t>(multiport.size);
    int status = 0;
    for (size_t i = 0; i < multiport.port_count; ++i) {
        memset(value, 0, sizeof value);
        if (size > ZEQ_MAX_DATA_SIZE) {
            console_printf("Requested data size %u is bigger than available buffer %zu bytes\n", size,
                           ZEQ_MAX_DATA_SIZE);
            if (record_port_entry* entry = entry_of(i); entry != nullptr) {
                record_failure(entry->error, RECORD_STAGE_EXCHANGE);
            }
            return 2;
        }
        console_printf("Requesting device %s:\n", multiport.port[i].name);
        uint16_t length = 0;
        port_object& port = port_for(ports[i].devIdx);
        const int32_t result =
            leaf_get(port, multiport.dest[i], multiport.leaf_address, size, value, sizeof value, length);
        if (record_port_entry* entry = entry_of(i); entry != nullptr) {
            record_leaf_outcome(entry_leaf_target(*entry), true, multiport.leaf_address, size, result, value, length,
                                port.timed_out != 0);
        }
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

}  // namespace

int multiport_zeqget_command(const multiport_args& multiport, const parsed_request& request) {
    command_slot ports[MULTIPORT_MAX_PORTS];
    const size_t count = multiport.port_count < MULTIPORT_MAX_PORTS ? multiport.port_count : MULTIPORT_MAX_PORTS;
    multiport_args bounded = multiport;
    bounded.port_count = count;

    int status = 2;
    // The RIF log file of the run is chosen as FWLOGS chooses it: the output
    // file when the log source is the RIF stream.
    if (count > 0 && open_ports(bounded, fwlogs_transport_options(request), ports) == 0) {
        status = request_ports(bounded, request, ports);
    }
    // In list order, each port's log file before its slot.
    if (close_command_slots(ports, count) != 0) {
        status = 2;
    }
    if (status != 0) {
        record_run_failure(count);
    }
    return status;
}
