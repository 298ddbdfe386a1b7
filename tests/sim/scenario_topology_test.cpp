// The topology section: the manager's MAC on the local chip, the unit list on
// the manager, identities and descriptions on the units, as plain leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chip_model.h"
#include "hex_bytes.h"
#include "scenario_loader.h"
#include "scenario_topology.h"

using namespace kestrum_sim;

namespace {

// Loads scenarios with a "topology" object and checks the chips and leaves that the loader builds
// from it. Text goes through loaded, chip_named_by picks a chip by its full address, and leaf_hex
// turns one of its leaves into hex that is compared with the expected bytes. The tests cover both
// list formats, announced counts that differ from the real ones, silent units and leaves the
// scenario lists itself; a last table holds sections that must be refused. The returned chip
// pointer refers into the scenario, which must outlive it.
const chip_config* chip_named_by(const scenario& s, const std::string& mac, const std::string& tpg,
                                 uint16_t subsystem) {
    std::vector<uint8_t> m, t;
    // Callers must pass 12 and 4 hex digits, because the comparisons below read six and two bytes
    // whatever the parsed length.
    if (parse_hex(mac, m) != 0 || parse_hex(tpg, t) != 0) return nullptr;
    for (const chip_config& c : s.chips)
        if (std::memcmp(c.dest.mac, m.data(), 6) == 0 && std::memcmp(c.dest.tpg, t.data(), 2) == 0 &&
            c.dest.subsystem_id == subsystem)
            return &c;
    return nullptr;
}

// A missing chip or leaf comes back as a marker in angle brackets, which can never equal hex
// digits. A comparison then fails with a readable reason, and a null chip needs no check by the
// caller.
std::string leaf_hex(const chip_config* chip, uint32_t address) {
    if (chip == nullptr) return "<no chip>";
    for (const leaf_config& l : chip->leaves)
        if (l.address == address) return to_hex(l.value.data(), l.value.size());
    return "<no leaf>";
}

scenario loaded(const std::string& text) {
    scenario s;
    std::string error;
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns one. After a failed load the test goes on with whatever the scenario
    // holds.
    EXPECT_EQ(load_scenario_text(text, "t.json", s, error), 0) << error;
    return s;
}

TEST(ScenarioTopology, Format5ListAndDescriptions) {
    const scenario s = loaded(R"({
      "chips": [ { "identity": "4070301000000000" } ],
      "topology": { "manager_mac": "020000000B01", "units": [
        { "mac": "020000000C03", "tpg": "0AC0", "identity": "1020301000000000" },
        { "mac": "020000000B01", "tpg": "0000", "identity": "4070301000000000", "kind": 3,
          "chips": [ { "subsystem_id": "0x0010", "ports": [ "0x2B" ],
                       "tgroups": [ { "id": "0x0AC5", "bitmap": "0x01020304" } ] } ] } ] } })");
    ASSERT_EQ(s.chips.size(), 3u);  // local, manager (also unit 2), unit 1
    EXPECT_EQ(leaf_hex(chip_named_by(s, "000000000000", "0000", 0xFFFF), manager_mac_leaf_address), "020000000B01");
    const chip_config* manager = chip_named_by(s, "020000000B01", "0000", 0);
    // The list leaf starts with the format 05 and a two-byte count 0002. Each unit follows with
    // its six address bytes and its two tpg bytes, in the order of the JSON array.
    EXPECT_EQ(leaf_hex(manager, unit_list_leaf_address), "050002" "020000000C030AC0" "020000000B010000");
    // Kind 3 and one chip give 000301. The chip is 0010 and a zero byte, then a port count of 01
    // with port 002B and a zero byte, then a TGroup count of 01 with the id 0AC5 and its four
    // bitmap bytes.
    EXPECT_EQ(leaf_hex(manager, unit_description_leaf_address), "000301" "001000" "01" "002B00" "01" "0AC501020304");
    // The next line dereferences the pointer, so the test has to stop here on null; leaf_hex above
    // copes with null by itself.
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(to_hex(manager->identity, 8), "4070301000000000");
    const chip_config* end_node = chip_named_by(s, "020000000C03", "0AC0", 0);
    ASSERT_NE(end_node, nullptr);
    EXPECT_EQ(to_hex(end_node->identity, 8), "1020301000000000");
    // This unit gives no "kind", so no description leaf is made for it.
    EXPECT_EQ(leaf_hex(end_node, unit_description_leaf_address), "<no leaf>");
}

TEST(ScenarioTopology, Format2AnnouncedCountsCutAndSilentUnits) {
    const scenario s = loaded(R"({
      "topology": { "manager_mac": "020000000B01", "list_format": 2, "list_units": 9, "units": [
        { "mac": "020000000C03", "subsystem_id": "0x0014", "kind": 1, "announced_chips": 3, "cut": 1,
          "chips": [ { "subsystem_id": 1, "ports": [ 1, 2 ], "announced_ports": 7, "announced_tgroups": 17 } ] },
        { "mac": "020000000C04", "subsystem_id": 21, "silent": true } ] } })");
    // The count 0009 comes from "list_units" although two units follow. In format 2 the two bytes
    // after each address hold the subsystem id, not the tpg: 0x0014, and 21 as 0015.
    EXPECT_EQ(leaf_hex(chip_named_by(s, "020000000B01", "0000", 0), unit_list_leaf_address),
              "020009" "020000000C030014" "020000000C040015");
    // The announced counts replace the real ones: 03 chips with one present, 07 ports with two
    // present. The announced TGroup count of 17 would be the last byte, and "cut": 1 removes
    // exactly that.
    EXPECT_EQ(leaf_hex(chip_named_by(s, "020000000C03", "0000", 0x14), unit_description_leaf_address),
              "000103" "000100" "07" "000100" "000200");  // the TGroup count cut off
    // A silent unit appears in the manager's list, yet no chip is created to answer at its
    // address.
    EXPECT_EQ(chip_named_by(s, "020000000C04", "0000", 21), nullptr);
}

TEST(ScenarioTopology, ListedLeavesStayAsListed) {
    const scenario s = loaded(R"({
      "chips": [ { "leaves": [ { "address": "0x00040104", "value": "0102" } ] } ],
      "topology": { "manager_mac": "020000000B01" } })");
    // The chip's own leaf wins over the one the topology would add, so the two listed bytes remain
    // and not the six of the manager's address.
    EXPECT_EQ(leaf_hex(chip_named_by(s, "000000000000", "0000", 0xFFFF), manager_mac_leaf_address), "0102");
    // Without "units" or "list_format" the list is still made, with format 05 and a count of zero.
    EXPECT_EQ(leaf_hex(chip_named_by(s, "020000000B01", "0000", 0), unit_list_leaf_address), "050000");
}

TEST(ScenarioTopology, RefusesBadSections) {
    const struct {
        const char* text;
        // The silent unit is refused because it has the manager's address, tpg and subsystem
        // included, and the manager does answer there. A unit with kind 3 and no chips has a
        // three-byte description, 000300, so a cut of 4 asks for more than there is.
        const char* message;
    } rows[] = {
        {R"({"topology": {}})", "scenario bad.json: at /topology: missing key \"manager_mac\""},
        {R"({"topology": {"manager_mac": "01", "units": []}})",
         "scenario bad.json: at /topology/manager_mac: expected exactly 6 bytes"},
        {R"({"topology": {"manager_mac": "010203040506", "units": {}}})",
         "scenario bad.json: at /topology/units: expected an array"},
        {R"({"topology": {"manager_mac": "010203040506", "units": [{"tpg": "0000"}]}})",
         "scenario bad.json: at /topology/units/0: missing key \"mac\""},
        {R"({"topology": {"manager_mac": "010203040506", "units": [{"mac": "010203040507", "chips": []}]}})",
         "scenario bad.json: at /topology/units/0: a unit with \"chips\" needs \"kind\""},
        {R"({"topology": {"manager_mac": "010203040506", "units": [{"mac": "010203040506", "silent": true}]}})",
         "scenario bad.json: at /topology/units/0/silent: another chip answers at this address"},
        {R"({"topology": {"manager_mac": "010203040506", "units": [{"mac": "010203040507", "kind": 3,
             "chips": [{"tgroups": [{"bitmap": 1}]}]}]}})",
         "scenario bad.json: at /topology/units/0/chips/0/tgroups/0: missing key \"id\""},
        {R"({"topology": {"manager_mac": "010203040506", "units": [{"mac": "010203040507", "kind": 3, "cut": 4}]}})",
         "scenario bad.json: at /topology/units/0/cut: more bytes than the description holds"},
        {R"({"topology": {"manager_mac": "010203040506", "list_format": 256}})",
         "scenario bad.json: at /topology/list_format: number 256 is above 255"},
        {R"({"topology": {"manager_mac": "010203040506", "units": [{"mac": "010203040507", "kind": 3,
             "chips": [{"ports": ["x"]}]}]}})",
         "scenario bad.json: at /topology/units/0/chips/0/ports/0: expected a number, got \"x\""},
        {R"({"topology": {"manager_mac": "010203040506", "unit": []}})",
         "scenario bad.json: at /topology: unknown key \"unit\""},
    };
    for (const auto& r : rows) {
        scenario s;
        std::string error;
        EXPECT_EQ(load_scenario_text(r.text, "bad.json", s, error), 2) << r.text;
        EXPECT_EQ(error, r.message) << r.text;
    }
}

}  // namespace
