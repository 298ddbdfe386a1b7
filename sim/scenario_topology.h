// The "topology" section of a scenario: a manager chip with its unit list and
// the units behind it, expanded into chips and plain leaves of the scenario.
//
// The local chip (default address) gets the manager's MAC in leaf 0x00040104;
// the manager (its MAC, TPG 0000, subsystem 0000) the unit list in 0x00040105;
// every unit that describes itself its description in 0x00040005. A chip
// already at an address is extended, and a leaf the scenario lists already
// stays as listed, so a scenario can replace any generated leaf.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "scenario.h"

namespace kestrum_sim {

constexpr uint32_t manager_mac_leaf_address = 0x00040104;
constexpr uint32_t unit_list_leaf_address = 0x00040105;
constexpr uint32_t unit_description_leaf_address = 0x00040005;

// Expands `section` into the chips of `out` (read after the "chips"
// section). On 2, `where` holds the JSON pointer of the value at fault and
// `what` what is wrong with it.
[[nodiscard]] int load_topology(const nlohmann::json& section, scenario& out, std::string& where, std::string& what);

}  // namespace kestrum_sim
