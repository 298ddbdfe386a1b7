// Reads and checks a scenario file (JSON). A file that does not parse or
// does not describe a valid scenario is refused with one message naming the
// file, the place in it and what is wrong.
#pragma once

#include <string>

#include "scenario.h"

namespace kestrum_sim {

// Loads `path`. On 2, `error` holds the message (one line, no newline).
[[nodiscard]] int load_scenario_file(const std::string& path, scenario& out, std::string& error);

// The same for text already in memory; `name` stands for the file in messages.
[[nodiscard]] int load_scenario_text(const std::string& text, const std::string& name, scenario& out,
                                     std::string& error);

}  // namespace kestrum_sim
