/*
 * Turns the topology section into chips and leaves that are added to the scenario. The local chip
 * and the manager are made first; then each unit adds an entry to the manager's unit list and,
 * unless it is silent, gets a chip of its own. A unit with a "kind" also has its chips, ports and
 * TGroups encoded into a description leaf. The finished list is stored last, once every unit has
 * added its entry. Checks run through one reader, and the first failure stops the expansion, with
 * the chips made so far left in the scenario.
 */
#include "scenario_topology.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "hex_bytes.h"
#include "scenario_checks.h"

namespace kestrum_sim {

namespace {

using json = nlohmann::json;

// Reads the section's values; the first fault is kept in `where` and `what`.
struct reader {
    // Built from the `where` and `what` strings of load_topology, so a fault recorded at any depth
    // reaches its caller.
    scenario_checks checks;

    bool fail(const std::string& at, const std::string& message) { return checks.fail(at, message); }
    bool keys(const json& o, const std::string& at, std::initializer_list<std::string_view> allowed) {
        return checks.keys(o, at, allowed);
    }

    // A JSON integer, or a string in decimal or 0x hex.
    bool number(const json& v, const std::string& at, uint64_t max, uint64_t& out) {
        // Receives the reason from the number parser, which fail() then stores together with the
        // place.
        std::string what;
        return read_scenario_number(v, max, out, what) || fail(at, what);
    }

    // An absent key succeeds and leaves `out` as it was, so callers set the default beforehand.
    // `max` must fit T, as the cast would otherwise cut the value: 0xFFFF goes with uint16_t.
    template <typename T>
    bool field(const json& o, const char* key, const std::string& at, uint64_t max, T& out) {
        if (!o.contains(key)) return true;
        uint64_t v = 0;
        if (!number(o.at(key), at + "/" + key, max, v)) return false;
        out = static_cast<T>(v);
        return true;
    }

    // Copies only after the digits and the exact length have been checked, so `out` keeps its
    // earlier value on failure as well as for an absent key. `out` must have room for `size`
    // bytes.
    bool fixed_hex(const json& o, const char* key, const std::string& at, uint8_t* out, size_t size) {
        if (!o.contains(key)) return true;
        const json& v = o.at(key);
        std::vector<uint8_t> bytes;
        if (!v.is_string() || parse_hex(v.get_ref<const std::string&>(), bytes) != 0)
            return fail(at + "/" + key, "expected a string of hex digits, got " + v.dump());
        if (bytes.size() != size) return fail(at + "/" + key, "expected exactly " + std::to_string(size) + " bytes");
        std::memcpy(out, bytes.data(), size);
        return true;
    }

    // Accepts an absent key, which the callers then treat as an empty array.
    bool array(const json& o, const char* key, const std::string& at) {
        if (o.contains(key) && !o.at(key).is_array()) return fail(at + "/" + key, "expected an array");
        return true;
    }
};

// Appends the low 16 bits, high byte first: 0x1234 becomes 12 34. Higher bits are dropped, so
// wider values must be split by the caller.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// One chip entry of a description, encoded.
bool encode_chip(reader& r, const json& c, const std::string& at, std::vector<uint8_t>& out) {
    if (!r.keys(c, at, {"subsystem_id", "ports", "tgroups", "announced_ports", "announced_tgroups", "comment"}) ||
        !r.array(c, "ports", at) || !r.array(c, "tgroups", at))
        return false;
    const json ports = c.value("ports", json::array());
    const json tgroups = c.value("tgroups", json::array());
    uint16_t subsystem = 0;
    // The real counts are the defaults. A count of 256 would wrap to 0 here, but the size check
    // below refuses it before either value is used.
    uint8_t announced_ports = static_cast<uint8_t>(ports.size());
    uint8_t announced_tgroups = static_cast<uint8_t>(tgroups.size());
    if (ports.size() > 255 || tgroups.size() > 255) return r.fail(at, "at most 255 ports and 255 TGroups");
    // The announced counts may differ from the real ones, so a scenario can describe a chip
    // inconsistently: two ports announced as 3 give a count byte of 3 followed by two entries.
    if (!r.field(c, "subsystem_id", at, 0xFFFF, subsystem) || !r.field(c, "announced_ports", at, 255, announced_ports) ||
        !r.field(c, "announced_tgroups", at, 255, announced_tgroups))
        return false;
    put16(out, subsystem);
    out.push_back(0);
    out.push_back(announced_ports);
    for (size_t i = 0; i < ports.size(); ++i) {
        // A port takes three bytes, its number and a zero: 0x0102 becomes 01 02 00.
        uint64_t id = 0;
        if (!r.number(ports[i], at + "/ports/" + std::to_string(i), 0xFFFF, id)) return false;
        put16(out, static_cast<uint32_t>(id));
        out.push_back(0);
    }
    out.push_back(announced_tgroups);
    for (size_t i = 0; i < tgroups.size(); ++i) {
        const std::string where = at + "/tgroups/" + std::to_string(i);
        const json& g = tgroups[i];
        uint16_t id = 0;
        uint32_t bitmap = 0;
        if (!r.keys(g, where, {"id", "bitmap", "comment"})) return false;
        // Checked by hand because field() accepts an absent key and would leave the id at 0.
        if (!g.contains("id")) return r.fail(where, "missing key \"id\"");
        if (!r.field(g, "id", where, 0xFFFF, id) || !r.field(g, "bitmap", where, 0xFFFFFFFF, bitmap)) return false;
        put16(out, id);
        // The 32-bit bitmap goes out as two halves, high one first, so a TGroup takes six bytes:
        // 0x00010203 becomes 00 01 02 03 after the id.
        put16(out, bitmap >> 16);
        put16(out, bitmap & 0xFFFF);
    }
    // The chip has added 5 bytes, 3 for each port and 6 for each TGroup; two ports and one TGroup
    // make 17.
    return true;
}

// MAC, TPG and subsystem must all agree, so units sharing a MAC can still be separate chips.
bool same_address(const zeq_destination& a, const zeq_destination& b) {
    return std::memcmp(a.mac, b.mac, 6) == 0 && std::memcmp(a.tpg, b.tpg, 2) == 0 && a.subsystem_id == b.subsystem_id;
}

// Returns the first match or null. The pointer refers into `s.chips` and must not be used after a
// chip is added, which can move them all.
chip_config* chip_at(scenario& s, const zeq_destination& dest) {
    for (chip_config& c : s.chips)
        if (same_address(c.dest, dest)) return &c;
    return nullptr;
}

// The chip at `dest`, made with the default identity when there is none.
chip_config& chip_made_at(scenario& s, const zeq_destination& dest, const char* name) {
    // An existing chip keeps its name and everything else; `name` is used only for a new one. The
    // returned reference lasts only until the next chip is added.
    if (chip_config* c = chip_at(s, dest)) return *c;
    chip_config made;
    made.name = name;
    made.dest = dest;
    s.chips.push_back(std::move(made));
    return s.chips.back();
}

// Gives the chip a leaf with `value`, unless the scenario lists that leaf already.
void add_leaf(chip_config& chip, uint32_t address, std::vector<uint8_t> value) {
    // The first value for an address wins. This also holds between two units at the same address:
    // the description added first stays.
    for (const leaf_config& l : chip.leaves)
        if (l.address == address) return;
    leaf_config leaf;
    leaf.address = address;
    leaf.value = std::move(value);
    chip.leaves.push_back(std::move(leaf));
}

// One unit: its list entry, and its chip with identity and description.
bool load_unit(reader& r, const json& u, const std::string& at, uint8_t format, scenario& out,
               std::vector<uint8_t>& list) {
    if (!r.keys(u, at, {"mac", "tpg", "subsystem_id", "identity", "kind", "chips", "announced_chips", "cut", "silent",
                        "comment"}) ||
        !r.array(u, "chips", at))
        return false;
    if (!u.contains("mac")) return r.fail(at, "missing key \"mac\"");
    zeq_destination dest;
    uint8_t tpg[2] = {};
    uint16_t subsystem = 0;
    if (!r.fixed_hex(u, "mac", at, dest.mac, 6) || !r.fixed_hex(u, "tpg", at, tpg, 2) ||
        !r.field(u, "subsystem_id", at, 0xFFFF, subsystem))
        return false;
    // The entry is written before "silent" is looked at, so a silent unit still appears in the
    // manager's list.
    list.insert(list.end(), dest.mac, dest.mac + 6);
    // The format decides the last two bytes of the eight-byte entry and the address of the chip:
    // the subsystem id in format 2, the TPG in any other. The value that is not used is still
    // checked.
    if (format == 2) {
        put16(list, subsystem);
        dest.subsystem_id = subsystem;
    } else {
        list.insert(list.end(), tpg, tpg + 2);
        std::memcpy(dest.tpg, tpg, 2);
        dest.subsystem_id = 0x0000;
    }
    bool silent = false;
    if (u.contains("silent")) {
        if (!u.at("silent").is_boolean()) return r.fail(at + "/silent", "expected true or false");
        silent = u.at("silent").get<bool>();
    }
    // A silent unit gets no chip. It is refused where one exists already, the manager's address
    // included, because that chip would answer in its place.
    if (silent) {
        if (chip_at(out, dest) != nullptr) return r.fail(at + "/silent", "another chip answers at this address");
        if (u.contains("identity") || u.contains("kind")) return r.fail(at, "a silent unit has no identity or kind");
        return true;
    }
    // Without "kind" no description is built, and the listed chips would be dropped without a
    // word.
    if (u.contains("chips") && !u.contains("kind")) return r.fail(at, "a unit with \"chips\" needs \"kind\"");
    // No chip is added in the rest of this function, so the reference stays valid to the end.
    chip_config& chip = chip_made_at(out, dest, "unit");
    if (!r.fixed_hex(u, "identity", at, chip.identity, 8)) return false;
    if (!u.contains("kind")) return true;  // a unit that cannot describe itself

    const json chips = u.value("chips", json::array());
    uint8_t kind = 0;
    uint8_t announced = static_cast<uint8_t>(chips.size());
    uint32_t cut = 0;
    if (chips.size() > 255) return r.fail(at + "/chips", "at most 255 chips");
    if (!r.field(u, "kind", at, 255, kind) || !r.field(u, "announced_chips", at, 255, announced) ||
        !r.field(u, "cut", at, zeq_max_data, cut))
        return false;
    std::vector<uint8_t> description{0, kind, announced};
    for (size_t i = 0; i < chips.size(); ++i)
        if (!encode_chip(r, chips[i], at + "/chips/" + std::to_string(i), description)) return false;
    // Tested before the subtraction, which is unsigned and would wrap. A cut of 5 turns 20 bytes
    // into 15, and a cut of the full length leaves an empty leaf.
    if (cut > description.size()) return r.fail(at + "/cut", "more bytes than the description holds");
    description.resize(description.size() - cut);
    // Measured after the cut, so a cut can bring a long description within the limit.
    if (description.size() > zeq_max_data) return r.fail(at, "the description is longer than 4068 bytes");
    add_leaf(chip, unit_description_leaf_address, std::move(description));
    return true;
}

}  // namespace

int load_topology(const json& section, scenario& out, std::string& where, std::string& what) {
    reader r{{where, what}};
    const std::string at = "/topology";
    if (!r.keys(section, at, {"manager_mac", "list_format", "list_units", "units", "comment"}) ||
        !r.array(section, "units", at))
        return 2;
    if (!section.contains("manager_mac")) return r.fail(at, "missing key \"manager_mac\""), 2;
    zeq_destination manager;
    manager.subsystem_id = 0x0000;
    // Used when "list_format" is absent. Other values up to 255 are accepted and written to the
    // list, but only 2 changes the form of the entries.
    uint8_t format = 5;
    const json units = section.value("units", json::array());
    if (units.size() > 255) return r.fail(at + "/units", "at most 255 units"), 2;
    // May be overridden by "list_units", so the count in the list can differ from the entries that
    // follow it.
    uint8_t stated_units = static_cast<uint8_t>(units.size());
    if (!r.fixed_hex(section, "manager_mac", at, manager.mac, 6) || !r.field(section, "list_format", at, 255, format) ||
        !r.field(section, "list_units", at, 255, stated_units))
        return 2;

    // The local chip and the manager exist before the units, so a unit at the
    // manager's address extends the manager.
    const zeq_destination local;
    // The reference is used up within this statement, before making the manager can move the
    // chips.
    add_leaf(chip_made_at(out, local, "local"), manager_mac_leaf_address,
             std::vector<uint8_t>(manager.mac, manager.mac + 6));
    chip_made_at(out, manager, "manager");
    std::vector<uint8_t> list{format, 0, stated_units};
    for (size_t i = 0; i < units.size(); ++i)
        if (!load_unit(r, units[i], at + "/units/" + std::to_string(i), format, out, list)) return 2;
    // Looked up again because adding units may have moved the chips. It cannot be null: the
    // manager was made above and no chip is removed.
    add_leaf(*chip_at(out, manager), unit_list_leaf_address, std::move(list));
    return 0;
}

}  // namespace kestrum_sim
