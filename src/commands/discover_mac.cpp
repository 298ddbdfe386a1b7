#include "commands/discover_mac.h"

#include "commands/tool_ports.h"
#include <cstdio>

#include "commands/command_port.h"
#include "commands/network_info_print.h"
#include "commands/topology_discovery.h"
#include "common/console.h"
#include "front_end/dest_address.h"
#include "requests/fw_identity_read.h"
#include "protocol/result_codes.h"
#include "transport/transport_table.h"

namespace {

// Families whose local chip manages a MAC-addressed network.
bool has_mac_topology(int32_t family) {
    return family < ZEQ_CHIP_FAMILY_QP52 || family == ZEQ_CHIP_FAMILY_QN63;
}

// Checks that the local chip manages a MAC network; prints why not.
int check_local_chip() {
    fw_identity local{};
    if (read_fw_identity(port_for(0), default_dest_address(), local) != 0) {
        console_printf("Failed to get Firmware info from local device\r\n");
        return 2;
    }
    if (!has_mac_topology(local.family)) {
        console_printf("Target device does not support MAC based topology\r\n");
        return 2;
    }
    return 0;
}

}  // namespace

int discover_mac_command(const port_arg& port, const parsed_request& request) {
    command_port held;
    if (held.open_and_set_up(port.name, request) != 0 || check_local_chip() != 0) {
        return 2;
    }
    static network_info network;
    network = network_info{};
    int32_t result_code = ZEQ_RESULT_OK;
    int status = 2;
    const bool discovered = discover_topology(0, network, result_code) == 0;
    if (discovered) {
        print_network_info(network);
        status = held.close();
    }
    if (result_code != ZEQ_RESULT_OK) {
        print_result_code(result_code);
    }
    // The transport of a failed discovery is closed as well, when held leaves scope.
    return status;
}
