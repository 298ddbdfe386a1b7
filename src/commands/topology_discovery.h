// Discovery of the network behind the local chip: the manager's MAC, its
// unit list, every unit's firmware identity and description, and the
// TGroups handed over to end-node units.
#pragma once

#include <cstdint>

#include "commands/network_info.h"

// Fills `network` (cleared by the caller) through the transport of `devIdx`.
// 0, or 2 with `result_code` holding the result code of the request that
// failed (ZEQ_RESULT_PARSE_ERROR for a malformed reply), or 0 when the
// failure was no request's: more than 8 units, a unit of a family or version
// without a description, a TGroup overflow. Prints nothing.
[[nodiscard]] int discover_topology(uint32_t devIdx, network_info& network, int32_t& result_code);

// Gives every BRESKA end-node unit one port, numbered from its TPG, and moves
// to it the TGroups that the other units report on that port. 0, or 2 when a
// chip would hold more than CHIP_MAX_TGROUPS.
[[nodiscard]] int assign_end_node_tgroups(network_info& network);
