// The "flash" object of a chip in a scenario file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "flash_config.h"

namespace kestrum_sim {

// Reads `o` (at JSON pointer `where`) into `out`. False with the place and
// the reason of the first problem.
[[nodiscard]] bool read_flash_config(const nlohmann::json& o, const std::string& where, flash_config& out,
                                     std::string& problem_where, std::string& problem);

}  // namespace kestrum_sim
