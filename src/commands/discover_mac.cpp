#include "commands/discover_mac.h"

#include "commands/command_port.h"
#include "commands/tool_ports.h"
#include "commands/network_info_print.h"
#include "requests/topology_discovery.h"

int discover_mac_command(const port_arg& port, const parsed_request& request) {
    command_port held;
    if (held.open_and_set_up(port.name, request) != 0) {
        return 2;
    }
    static network_info network;
    const discovery_result found = discover_network(held.port(), network);
    int status = 2;
    if (found.outcome == DISCOVERY_DONE) {
        print_network_info(network);
        status = held.close();
    }
    print_discovery_failure(found);
    // The transport of a failed discovery is closed as well, when held leaves scope.
    return status;
}
