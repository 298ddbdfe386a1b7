// The "i2c" object of a scenario file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "i2c_config.h"

namespace kestrum_sim {

// Reads `o` into `out`. False with `where` (a JSON pointer below /i2c) and
// `what` when it is not valid.
[[nodiscard]] bool load_i2c_section(const nlohmann::json& o, i2c_config& out, std::string& where, std::string& what);

}  // namespace kestrum_sim
