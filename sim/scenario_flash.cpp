// "flash": { "eprom_leaf": "0x00010100", "iram_leaf": "0x00010E00",
//            "bank_size": 16777216, "erase_ms": 1500, "busy_ms": 0,
//            "status_fail_ms": 0, "short_status_reads": 0,
//            "iram_identity": "C011510600000006", "dump": "/tmp/x/" }
#include "scenario_flash.h"

#include <cstring>

#include "hex_bytes.h"
#include "scenario_checks.h"

namespace kestrum_sim {

namespace {

using json = nlohmann::json;

// Holds its own copy of the section's pointer and of the first problem; read_flash_config hands
// the problem to the caller at the end.
struct reader {
    std::string where;
    std::string problem_where;
    std::string problem;

    bool fail(const std::string& at, const std::string& what) {
        // Keeps the first problem: a later call changes nothing but still returns false.
        if (problem.empty()) {
            problem_where = at;
            problem = what;
        }
        return false;
    }

    // A JSON integer, or a string in decimal or 0x-hex, at most max.
    bool number(const json& o, const char* key, uint64_t max, uint32_t& out) {
        // An absent key is a success that leaves out at its default.
        if (!o.contains(key)) return true;
        uint64_t value = 0;
        std::string what;
        if (!read_scenario_number(o.at(key), max, value, what)) return fail(where + "/" + key, what);
        // No bits are lost as long as max is at most 0xFFFFFFFF, which holds for the calls below.
        out = static_cast<uint32_t>(value);
        return true;
    }
};

}  // namespace

bool read_flash_config(const json& o, const std::string& where, flash_config& out, std::string& problem_where,
                       std::string& problem) {
    reader r{where, {}, {}};
    static constexpr const char* known[] = {"eprom_leaf", "iram_leaf", "bank_size", "erase_ms",
                                            "busy_ms",    "status_fail_ms", "short_status_reads",
                                            "iram_identity", "dump", "comment"};
    bool ok = true;
    // The type test has to come first: calling key() on an iterator of an array or a number throws
    // in nlohmann::json.
    if (!o.is_object()) {
        ok = r.fail(where, "expected an object");
    } else {
        for (auto it = o.begin(); it != o.end() && ok; ++it) {
            bool listed = false;
            for (const char* k : known) listed = listed || it.key() == k;
            if (!listed) ok = r.fail(where, "unknown key \"" + it.key() + "\"");
        }
    }
    // Set even when a check has already failed, so enabled tells that the object was present, not
    // that it was valid; the return value tells that.
    out.enabled = true;
    // Each step runs only while ok holds, so reading stops at the first bad value and the fields
    // after it keep their defaults.
    ok = ok && r.number(o, "eprom_leaf", 0xFFFFFFFF, out.eprom_leaf);
    ok = ok && r.number(o, "iram_leaf", 0xFFFFFFFF, out.iram_leaf);
    ok = ok && r.number(o, "bank_size", 0x10000000, out.bank_size);
    ok = ok && r.number(o, "erase_ms", 3600000, out.erase_ms);
    ok = ok && r.number(o, "busy_ms", 3600000, out.busy_ms);
    ok = ok && r.number(o, "status_fail_ms", 3600000, out.status_fail_ms);
    ok = ok && r.number(o, "short_status_reads", 1000000, out.short_status_reads);
    if (ok && o.contains("iram_identity")) {
        const json& v = o.at("iram_identity");
        std::vector<uint8_t> bytes;
        if (!v.is_string() || parse_hex(v.get_ref<const std::string&>(), bytes) != 0 || bytes.size() != 8) {
            ok = r.fail(where + "/iram_identity", "expected exactly 8 bytes of hex digits");
        } else {
            out.has_iram_identity = true;
            std::memcpy(out.iram_identity, bytes.data(), 8);
        }
    }
    if (ok && o.contains("dump")) {
        if (!o.at("dump").is_string()) ok = r.fail(where + "/dump", "expected a string");
        else out.dump = o.at("dump").get<std::string>();
    }
    // Compared once both are read, so one given leaf that equals the default of the other is
    // caught too.
    if (ok && out.eprom_leaf == out.iram_leaf) ok = r.fail(where, "the EPROM and IRAM leaves must differ");
    // Written on success as well, where both become empty.
    problem_where = r.problem_where;
    problem = r.problem;
    return ok;
}

}  // namespace kestrum_sim
