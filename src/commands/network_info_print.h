// DISCOVER-MAC's printer: the discovered network as an indented text tree,
// and why a discovery found none, on standard output.
#pragma once

#include "requests/network_info.h"
#include "requests/topology_discovery.h"

// Prints the "Network Info:" tree: manager, units, their firmware, chips,
// ports and TGroups.
void print_network_info(const network_info& network);

// Prints why a discovery ended without a network: the local chip's line, or
// the result line of the request that failed; nothing otherwise.
void print_discovery_failure(const discovery_result& result);
