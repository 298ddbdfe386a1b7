// What every reader of a scenario section shares: the first fault with its
// place, the check that an object holds only known keys, and the reading of
// a number.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrum_sim {

// A number given as a JSON unsigned integer, or as a string of decimal digits
// or of hex digits after "0x", at most max. False with what is wrong in `what`:
// "expected a number, got ..." or "number <n> is above <max>".
inline bool read_scenario_number(const nlohmann::json& v, uint64_t max, uint64_t& out, std::string& what) {
    uint64_t value = 0;
    if (v.is_number_unsigned()) {
        value = v.get<uint64_t>();
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        const uint64_t base = hex ? 16 : 10;
        const size_t start = hex ? 2 : 0;
        if (s.size() == start) {
            what = "expected a number, got \"" + s + "\"";
            return false;
        }
        for (size_t i = start; i < s.size(); ++i) {
            const char c = s[i];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0 || value > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / base) {
                what = "expected a number, got \"" + s + "\"";
                return false;
            }
            value = value * base + static_cast<uint64_t>(d);
        }
    } else {
        what = "expected a number, got " + v.dump();
        return false;
    }
    if (value > max) {
        what = "number " + std::to_string(value) + " is above " + std::to_string(max);
        return false;
    }
    out = value;
    return true;
}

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
