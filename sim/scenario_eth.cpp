/*
 * Turns the "eth" object of a scenario into an eth_config, stopping at the first bad value.
 * load_eth_section ties a reader to the caller's where and what; its section() walks the keys and
 * hands each entry of the fault list to fault(). A helper that finds a problem records the place
 * and returns false, and that false travels straight up. A key left out keeps what the config
 * already held, so defaults come from eth_config or, for the size of a fault, from the table
 * below, which also supplies the names for eth_fault_name.
 */
#include "scenario_eth.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "hex_bytes.h"
#include "scenario_checks.h"

namespace kestrum_sim {

namespace {

using json = nlohmann::json;

// Read in both directions: fault() searches it by name, eth_fault_name by kind. A kind without a
// row is refused by the first and comes out as "unknown" from the second.
constexpr struct {
    const char* name;
    eth_fault_kind kind;
    uint32_t default_size;
} fault_kinds[] = {
    {"source", eth_fault_kind::source, 0},          {"ethertype", eth_fault_kind::ethertype, 0},
    {"destination", eth_fault_kind::destination, 0}, {"pad", eth_fault_kind::pad, 1600},
    {"short", eth_fault_kind::short_frame, 14},     {"truncate", eth_fault_kind::truncate, 20},
};

struct reader {
    scenario_checks checks;

    bool fail(const std::string& at, const std::string& message) { return checks.fail(at, message); }
    bool keys(const json& o, const std::string& at, std::initializer_list<std::string_view> allowed) {
        return checks.keys(o, at, allowed);
    }

    // A JSON number, or a string in decimal or 0x-hex.
    bool number(const json& o, const char* key, const std::string& at, uint64_t max, uint64_t& out) {
        if (!o.contains(key)) return true;
        std::string what;
        return read_scenario_number(o.at(key), max, out, what) || fail(at + "/" + key, what);
    }

    template <typename T>
    bool field(const json& o, const char* key, const std::string& at, uint64_t max, T& out) {
        // Seeded with the present value because number() succeeds without writing when the key is
        // absent; the cast below then puts the default back. max has to fit T, or the cast would
        // cut the number.
        uint64_t v = out;
        if (!number(o, key, at, max, v)) return false;
        out = static_cast<T>(v);
        return true;
    }

    bool mac(const json& v, const std::string& at, uint8_t* out) {
        std::vector<uint8_t> bytes;
        // The size test has to come before the copy: memcpy reads 6 bytes, so "C01151", which is
        // only 3, must not get there.
        if (!v.is_string() || parse_hex(v.get_ref<const std::string&>(), bytes) != 0 || bytes.size() != 6)
            return fail(at, "expected a MAC address of 12 hex digits, got " + v.dump());
        std::memcpy(out, bytes.data(), 6);
        return true;
    }

    bool fault(const json& o, const std::string& at, eth_fault_config& out) {
        if (!keys(o, at, {"kind", "request", "count", "mac", "ethertype", "size", "and_reply", "comment"}))
            return false;
        if (!o.contains("kind") || !o.at("kind").is_string()) return fail(at, "missing key \"kind\" (a string)");
        const std::string& kind = o.at("kind").get_ref<const std::string&>();
        bool found = false;
        for (const auto& k : fault_kinds) {
            if (kind == k.name) {
                // The default size goes in before "size" is read further down, so a pad fault
                // without that key gets 1600 and one with "size": 1800 gets 1800.
                out.kind = k.kind;
                out.size = k.default_size;
                found = true;
            }
        }
        if (!found) return fail(at + "/kind", "unknown Ethernet fault kind \"" + kind + "\"");
        if (!field(o, "request", at, 0xFFFFFFFF, out.request)) return false;
        if (!field(o, "count", at, 0xFFFFFFFF, out.count)) return false;
        if (!field(o, "ethertype", at, 0xFFFF, out.ethertype)) return false;
        if (!field(o, "size", at, 9000, out.size)) return false;
        if (o.contains("and_reply")) {
            if (!o.at("and_reply").is_boolean()) return fail(at + "/and_reply", "expected true or false");
            out.and_reply = o.at("and_reply").get<bool>();
        }
        bool needs_mac = out.kind == eth_fault_kind::source || out.kind == eth_fault_kind::destination;
        if (needs_mac) {
            if (!o.contains("mac")) return fail(at, "fault \"" + kind + "\" needs \"mac\"");
            const json& m = o.at("mac");
            // The word "sender" may stand in place of an address: it sets a flag and leaves
            // out.mac as it was.
            if (m.is_string() && m.get_ref<const std::string&>() == "sender") {
                out.mac_is_sender = true;
            } else if (!mac(m, at + "/mac", out.mac)) {
                return false;
            }
        }
        // Checked once the default or the given size is settled: 14 and 15 pass, 16 fails.
        if (out.kind == eth_fault_kind::short_frame && out.size >= 16)
            return fail(at + "/size", "a short frame has fewer than 16 bytes");
        return true;
    }

    bool section(const json& o, eth_config& out) {
        const std::string at = "/eth";
        if (!keys(o, at, {"mac", "beacon_ms", "beacon_dest", "faults", "comment"})) return false;
        if (o.contains("mac")) {
            out.has_mac = true;
            if (!mac(o.at("mac"), at + "/mac", out.mac)) return false;
        }
        if (!field(o, "beacon_ms", at, 3600000, out.beacon_ms)) return false;
        if (o.contains("beacon_dest") && !mac(o.at("beacon_dest"), at + "/beacon_dest", out.beacon_dest))
            return false;
        if (o.contains("faults")) {
            const json& list = o.at("faults");
            if (!list.is_array()) return fail(at + "/faults", "expected an array");
            for (size_t i = 0; i < list.size(); ++i) {
                eth_fault_config f;
                if (!fault(list[i], at + "/faults/" + std::to_string(i), f)) return false;
                out.faults.push_back(f);
            }
        }
        return true;
    }
};

}  // namespace

const char* eth_fault_name(eth_fault_kind kind) {
    for (const auto& k : fault_kinds)
        if (k.kind == kind) return k.name;
    return "unknown";
}

bool load_eth_section(const json& section, eth_config& out, std::string& where, std::string& what) {
    // Binds the reader to the caller's strings, so fail() writes straight into them; on success
    // they stay untouched.
    reader r{{where, what}};
    return r.section(section, out);
}

}  // namespace kestrum_sim
