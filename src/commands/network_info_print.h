// The discovered network as an indented text tree on standard output.
#pragma once

#include <cstdint>

#include "commands/network_info.h"

// Enumerator name of a unit type, or "<unknown enum value>".
[[nodiscard]] const char* unit_type_name(int32_t type);
// Enumerator name of a link type, or "<unknown enum value>".
[[nodiscard]] const char* link_type_name(int32_t type);

// Prints "<label>:" indented by `indent`, then the MAC, TPG and subsystem id
// lines indented by `indent` + 4.
void print_address_block(const dest_address& address, const char* label, int indent);

// Prints the "Network Info:" tree: manager, units, their firmware, chips,
// ports and TGroups.
void print_network_info(const network_info& network);
