#include "commands/discover_mac.h"

#include "commands/command_port.h"
#include "commands/tool_ports.h"
#include "commands/network_info_print.h"
#include "commands/run_report.h"
#include "protocol/result_codes.h"
#include "requests/topology_discovery.h"

namespace {

// The local chip when it was read, the units of a discovery that finished,
// or where it stopped.
void record_discovery_outcome(const discovery_result& found, const network_info& network, bool timed_out) {
    run_record* record = tool_record();
    if (record == nullptr) {
        return;
    }
    if (found.local_known) {
        record_identity(record->chip, found.local);
    }
    if (found.outcome == DISCOVERY_DONE) {
        record->discovery = record_discovery{.present = true, .units = static_cast<uint32_t>(network.units_count)};
    } else if (found.result_code != ZEQ_RESULT_OK) {
        record_failure_code(record->error, RECORD_STAGE_DISCOVERY, found.result_code, timed_out);
    } else {
        record_failure(record->error, RECORD_STAGE_DISCOVERY);
    }
}

}  // namespace

int discover_mac_command(const port_arg& port, const parsed_request& request) {
    command_port held;
    if (held.open_and_set_up(port.name, request) != 0) {
        return 2;
    }
    static network_info network;
    const discovery_result found = discover_network(held.port(), network);
    record_discovery_outcome(found, network, held.port().timed_out != 0);
    int status = 2;
    if (found.outcome == DISCOVERY_DONE) {
        print_network_info(network);
        status = held.close();
    }
    print_discovery_failure(found);
    // The transport of a failed discovery is closed as well, when held leaves scope.
    return status;
}
