/*
 * Reads the "i2c" object into an i2c_config and refuses it at the first value that has the wrong
 * type or lies out of range. load_i2c_section ties a section_reader to the caller's where and
 * what; section() then reads the two lists and, last, the single fields. field() and flag() skip
 * absent keys, and integer() does the parsing for numbers. It works on signed values because
 * open_status, find_status and read_status reach down to INT32_MIN.
 */
#include "scenario_i2c.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "scenario_checks.h"

namespace kestrum_sim {

namespace {

using json = nlohmann::json;

struct section_reader {
    scenario_checks checks;

    bool fail(const std::string& at, const std::string& message) { return checks.fail(at, message); }
    bool keys(const json& o, const std::string& at, std::initializer_list<std::string_view> allowed) {
        return checks.keys(o, at, allowed);
    }

    // A JSON integer, or a string in decimal or 0x-hex, from `low` to `high`.
    bool integer(const json& o, const char* key, const std::string& at, int64_t low, int64_t high, int64_t& out) {
        // at() throws on a missing key, so callers make sure it is there: field() tests
        // contains(), and the slave loop builds an object that has it.
        const json& v = o.at(key);
        std::string place = at + "/" + key;
        int64_t value = 0;
        if (v.is_number_integer()) {
            value = v.get<int64_t>();
        } else if (v.is_string()) {
            const std::string& s = v.get_ref<const std::string&>();
            char* end = nullptr;
            // strtoll sets errno on overflow but does not clear it, so an old value would look
            // like a failure.
            errno = 0;
            value = std::strtoll(s.c_str(), &end, 0);
            // An empty string needs its own test, because strtoll then ends at the terminating
            // zero as if everything had been read. "12x" stops at the x and fails on *end.
            if (s.empty() || end == nullptr || *end != '\0' || errno != 0) return fail(place, "expected a number, got \"" + s + "\"");
        } else {
            return fail(place, "expected a number, got " + v.dump());
        }
        if (value < low || value > high)
            return fail(place, "expected a number from " + std::to_string(low) + " to " + std::to_string(high));
        out = value;
        return true;
    }

    template <typename T>
    bool field(const json& o, const char* key, const std::string& at, int64_t low, int64_t high, T& out) {
        if (!o.contains(key)) return true;
        int64_t v = 0;
        if (!integer(o, key, at, low, high, v)) return false;
        out = static_cast<T>(v);
        return true;
    }

    bool flag(const json& o, const char* key, const std::string& at, bool& out) {
        if (!o.contains(key)) return true;
        if (!o.at(key).is_boolean()) return fail(at + "/" + key, "expected true or false");
        out = o.at(key).get<bool>();
        return true;
    }

    bool adapter(const json& o, const std::string& at, i2c_adapter_config& out) {
        if (!keys(o, at, {"port", "unique_id", "in_use", "open_status", "comment"})) return false;
        // The chain stops at the first failure. A second one would overwrite its place and
        // message, since scenario_checks::fail keeps the latest.
        return field(o, "port", at, 0, 0x7FFF, out.port) && field(o, "unique_id", at, 0, 0xFFFFFFFFll, out.unique_id) &&
               flag(o, "in_use", at, out.in_use) && field(o, "open_status", at, INT32_MIN, 0, out.open_status);
    }

    bool section(const json& o, i2c_config& out) {
        const std::string at = "/i2c";
        if (!keys(o, at,
                  {"adapters", "slaves", "version", "find_status", "never_ready", "header_length", "short_write",
                   "read_status", "read_status_ms", "pace", "comment"}))
            return false;
        if (o.contains("adapters")) {
            const json& list = o.at("adapters");
            if (!list.is_array() || list.size() > 16) return fail(at + "/adapters", "expected an array of at most 16 adapters");
            // A list in the file replaces the adapters already in out; without the key they stay,
            // and an empty list leaves none.
            out.adapters.clear();
            for (size_t i = 0; i < list.size(); ++i) {
                i2c_adapter_config a;
                std::string place = at + "/adapters/" + std::to_string(i);
                if (!adapter(list[i], place, a)) return false;
                // Compares with the adapters accepted so far, so of two with the same port the
                // later one is reported.
                for (const i2c_adapter_config& other : out.adapters)
                    if (other.port == a.port) return fail(place + "/port", "two adapters at the same port index");
                out.adapters.push_back(a);
            }
        }
        if (o.contains("slaves")) {
            const json& list = o.at("slaves");
            if (!list.is_array()) return fail(at + "/slaves", "expected an array of 7-bit addresses");
            out.slaves.clear();
            for (size_t i = 0; i < list.size(); ++i) {
                // integer() looks its value up by key, so the bare list element is wrapped in an
                // object with one key.
                json holder = {{"address", list[i]}};
                int64_t address = 0;
                if (!integer(holder, "address", at + "/slaves/" + std::to_string(i), 0, 0x7F, address)) return false;
                out.slaves.push_back(static_cast<uint8_t>(address));
            }
        }
        return field(o, "version", at, 0, 0xFFFFFFFFll, out.version) &&
               field(o, "find_status", at, INT32_MIN, 0, out.find_status) && flag(o, "never_ready", at, out.never_ready) &&
               field(o, "header_length", at, 0, 0xFFF, out.header_length) &&
               field(o, "short_write", at, 0, 0xFFFF, out.short_write) &&
               field(o, "read_status", at, INT32_MIN, INT32_MAX, out.read_status) &&
               field(o, "read_status_ms", at, 0, 60000, out.read_status_ms) && flag(o, "pace", at, out.pace);
    }
};

}  // namespace

bool load_i2c_section(const json& o, i2c_config& out, std::string& where, std::string& what) {
    section_reader reader{{where, what}};
    return reader.section(o, out);
}

}  // namespace kestrum_sim
