// What every reader of a scenario section shares: the first fault with its
// place, and the check that an object holds only known keys.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrum_sim {

struct scenario_checks {
    std::string& where;  // the JSON pointer of the fault
    std::string& what;   // what is wrong there

    // Records the fault; always false, so a reader can `return fail(...)`.
    bool fail(const std::string& at, const std::string& message) {
        where = at;
        what = message;
        return false;
    }

    // True when `o` is an object whose keys are all in `allowed`.
    bool keys(const nlohmann::json& o, const std::string& at, std::initializer_list<std::string_view> allowed) {
        if (!o.is_object()) return fail(at, "expected an object");
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool known = false;
            for (std::string_view k : allowed) known = known || it.key() == k;
            if (!known) return fail(at, "unknown key \"" + it.key() + "\"");
        }
        return true;
    }
};

}  // namespace kestrum_sim
