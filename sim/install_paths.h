// Where the simulator finds its own files: beside the program in a build
// tree, or in the installed tree (bin/, lib/kestrum/, share/kestrum/).
#pragma once

#include <string>

namespace kestrum_sim {

// The directory of the running program, with a trailing '/'; "" when unknown.
std::string program_directory();

// The folder of the virtual adapter library: i2c-adapter beside the program
// when it is there (a build tree), else ../lib/kestrum/i2c-adapter from it.
std::string adapter_library_folder();

// The scenario directory of an installed simulator: ../share/kestrum/scenarios
// from the program's directory.
std::string installed_scenario_directory();

// Resolves the value of --scenario: a value with a '/' or naming a file in the
// working directory is used as given; another NAME is NAME or NAME.json in the
// installed scenario directory. Returns 0 with the path, or 2 with `error`.
[[nodiscard]] int find_scenario(const std::string& value, std::string& path, std::string& error);

}  // namespace kestrum_sim
