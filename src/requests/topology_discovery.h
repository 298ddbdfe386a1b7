// Discovery of the network behind the local chip: the manager's MAC, its
// unit list, every unit's firmware identity and description, and the
// TGroups handed over to end-node units. DISCOVER-MAC and the library's
// discovery both run it and print from the record it fills.
#pragma once

#include <cstdint>

#include "protocol/fw_identity.h"
#include "requests/network_info.h"
#include "transport/transport_table.h"

// Where a discovery ended.
enum discovery_outcome : int32_t {
    DISCOVERY_DONE = 0,              // the network record is complete
    DISCOVERY_NO_LOCAL_IDENTITY = 1,  // the local chip's firmware identity could not be read
    DISCOVERY_NO_MAC_TOPOLOGY = 2,    // the local chip's family manages no MAC-addressed network
    DISCOVERY_REQUEST_FAILED = 3,     // a request of the walk failed, or its reply was malformed
    DISCOVERY_UNDESCRIBED = 4,        // more than 8 units, a unit that cannot be learnt, a TGroup overflow
};

struct discovery_result {
    discovery_outcome outcome;
    // The result code of the request that failed (the identity read for
    // DISCOVERY_NO_LOCAL_IDENTITY), else ZEQ_RESULT_OK.
    int32_t result_code;
    // The local chip's identity, when it was read.
    bool local_known;
    fw_identity local;
};

// Families whose local chip manages a MAC-addressed network.
[[nodiscard]] bool has_mac_topology(int32_t family);

// Checks that the local chip behind the port manages a MAC-addressed network,
// then discovers it into `network` (cleared here). Prints nothing.
[[nodiscard]] discovery_result discover_network(port_object& port, network_info& network);

// Fills `network` (cleared by the caller) through the transport of the port.
// 0, or 2 with `result_code` holding the result code of the request that
// failed (ZEQ_RESULT_PARSE_ERROR for a malformed reply), or 0 when the
// failure was no request's: more than 8 units, a unit of a family or version
// without a description, a TGroup overflow. Prints nothing.
[[nodiscard]] int discover_topology(port_object& port, network_info& network, int32_t& result_code);

// Gives every BRESKA end-node unit one port, numbered from its TPG, and moves
// to it the TGroups that the other units report on that port. 0, or 2 when a
// chip would hold more than CHIP_MAX_TGROUPS.
[[nodiscard]] int assign_end_node_tgroups(network_info& network);
