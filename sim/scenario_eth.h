// Reads the "eth" section of a scenario.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "eth_config.h"

namespace kestrum_sim {

// Fills `out` from the section at `where` (a JSON pointer). Returns false with
// the pointer of the bad value in `where` and what is wrong in `what`.
[[nodiscard]] bool load_eth_section(const nlohmann::json& section, eth_config& out, std::string& where,
                                    std::string& what);

}  // namespace kestrum_sim
