/*
 * Locates the adapter library and the scenario files relative to the running program, so an
 * installed tree works wherever it is placed. A folder beside the program is preferred for the
 * library, and find_scenario turns to the installed scenarios only for a bare name that is not a
 * local file.
 */
#include "install_paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum_sim {

namespace {

bool is_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string program_directory() {
    char path[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    std::string exe(path);
    // The slash is kept, so callers append names directly: /opt/bin/sim gives /opt/bin/.
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string adapter_library_folder() {
    const std::string dir = program_directory();
    if (dir.empty()) return "i2c-adapter";
    if (is_directory(dir + "i2c-adapter")) return dir + "i2c-adapter";
    const std::string installed = dir + "../lib/kestrum/i2c-adapter";
    char resolved[PATH_MAX];
    // realpath succeeds only for an existing path and removes the "..".
    if (realpath(installed.c_str(), resolved) != nullptr) return resolved;
    return dir + "i2c-adapter";
}

std::string installed_scenario_directory() {
    const std::string dir = program_directory();
    const std::string installed = dir + "../share/kestrum/scenarios";
    char resolved[PATH_MAX];
    if (!dir.empty() && realpath(installed.c_str(), resolved) != nullptr) return resolved;
    return installed;
}

int find_scenario(const std::string& value, std::string& path, std::string& error) {
    // A value with a slash is accepted without checking that it exists.
    if (value.find('/') != std::string::npos || is_file(value)) {
        path = value;
        return 0;
    }
    const std::string dir = installed_scenario_directory();
    // "demo" is tried as demo, then as demo.json.
    for (const std::string& candidate : {dir + "/" + value, dir + "/" + value + ".json"}) {
        if (!value.empty() && is_file(candidate)) {
            path = candidate;
            return 0;
        }
    }
    error = "scenario '" + value + "' is neither a file nor one of the scenarios in " + dir;
    return 2;
}

}  // namespace kestrum_sim
