// DISCOVER-MAC through the real binary against the chip simulator's network:
// the tree byte for byte, the unit list formats, the TGroup hand-over to end
// nodes, and the refusal of every malformed or unexpected answer.
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// Firmware identities: QN41 7.3.0 TX, QN41 6.3.0 TX, QN63 1.35.0, BRESKA 2.3.0 TX, QP7500 1.21.161.
const std::string QN41_V7 = "4070301000000000";
// Used for a unit that the discovery gives up on without a message, although the same family at
// version 7 is accepted.
const std::string QN41_V6 = "4060301000000000";
const std::string QN63_V1 = "D012300000000000";
const std::string BRESKA = "1020301000000000";
// Serves in two roles with different outcomes: as the local chip it brings a message about missing
// topology support, as a remote unit it ends the run silently.
const std::string QP7500 = "C011510600001A06";

// The space before the line end is part of the output. For a remote unit the exchange error line
// follows this one; for the local chip a "Failed to get Firmware info" line does.
const std::string TIMEOUT = "Timeout reached while receiving RIF response (500 ms elapsed) \n";
const std::string EXCHANGE_ERROR = "ZEQ code: FFFFFFF1 (Exchange error)\n";
const std::string PARSE_ERROR = "ZEQ code: FFFFFFF0 (Response parse error)\n";
const std::string NOT_SUPPORTED = "ZEQ code: 00010062 (HostIf command not supported)\n";

// A scenario: the local chip with `identity`, more chips, and a topology
// whose manager is 020000000B01, with the given list format and units.
std::string network(const std::string& units, int format = 5, const std::string& identity = QN41_V7,
                    const std::string& chips = "", const std::string& topology_extra = "") {
    // The arguments are pasted in as raw JSON, so `chips` and `topology_extra` must begin with a
    // comma when they are not empty, while `units` must not. Empty `units` gives an empty list,
    // which is a valid network. The text ends with the scenario's closing brace, and the RIF log
    // test relies on that to add a member.
    return R"({ "chips": [ { "name": "local", "identity": ")" + identity + "\" }" + chips +
           R"( ], "topology": { "manager_mac": "020000000B01", "list_format": )" + std::to_string(format) +
           topology_extra + R"(, "units": [ )" + units + " ] } }";
}

// A describing unit (kind 3 unless given) at MAC 020000000D0<n>, TPG 0000, with its chips.
std::string switch_unit(int n, const std::string& chips, const std::string& extra = "", int kind = 3) {
    // The number fills the last digit of a 12-digit MAC, so `n` must stay between 0 and 9. `extra`
    // lands after the chip list, inside the unit, and needs its own leading comma.
    return R"({ "mac": "020000000D0)" + std::to_string(n) + R"(", "tpg": "0000", "identity": ")" + QN41_V7 +
           R"(", "kind": )" + std::to_string(kind) + R"(, "chips": [ )" + chips + " ]" + extra + " }";
}

// N TGroups on port 0x2B (ids 0x0AC0 + i).
std::string tgroups_on_2b(int count) {
    // The expected trees fit a port number equal to the id divided by 64: 0x0AC0 / 64 is 0x2B, and
    // that holds up to 0x0AFF, while 0x0B00 already gives 0x2C. Counts up to 64 therefore stay on
    // the one port.
    std::string list;
    for (int i = 0; i < count; ++i) {
        char id[16];
        snprintf(id, sizeof id, "0x%04X", 0x0AC0 + i);
        list += std::string(i ? ", " : "") + R"({ "id": ")" + id + R"(", "bitmap": 1 })";
    }
    return list;
}

// Fields sit four columns deeper than the label. Units use an indent of 4 and chips one of 6, so
// their fields start at columns 8 and 10.
std::string address_block(const std::string& label, int indent, const std::string& mac, const std::string& tpg,
                          const std::string& subsystem) {
    const std::string pad(indent, ' '), inner(indent + 4, ' ');
    return pad + label + ":\n" + inner + "MAC         " + mac + "\n" + inner + "TPG         " + tpg + "\n" + inner +
           "SubsystemId " + subsystem + "\n";
}

// The tree opens with an empty line. Cases that fail expect their error lines without this head,
// so nothing of the tree may be printed before the discovery has succeeded as a whole.
const std::string HEAD = "\nNetwork Info:\n" + address_block("Manager", 4, "020000000B01", "0000", "0000");

// `out` is the complete expected output, so an empty string demands a silent run and not merely an
// unchecked one.
struct discover_case {
    const char* name;
    std::string scenario;
    std::string out;
    int exit_status;
};

// A failed ASSERT returns from this helper, not from the test that called it: the remaining cases
// are dropped, and statements placed after the call would still run.
void run_cases(const std::vector<discover_case>& cases) {
    for (const discover_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own simulator, because the scenario is fixed when the fixture is
        // built.
        sim_fixture sim(c.scenario);
        ASSERT_TRUE(sim.ok) << sim.error;
        const sim_run r = sim.run({sim.port, "DISCOVER-MAC"});
        ASSERT_FALSE(r.run.timed_out);
        EXPECT_EQ(r.run.out, c.out);
        EXPECT_EQ(r.run.exit_status, c.exit_status);
    }
}

TEST(DiscoverMac, ShippedNetworkPrintsTheWholeTree) {
    sim_fixture sim(sim_scenario("topology.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    const sim_run r = sim.run({sim.port, "DISCOVER-MAC"});
    EXPECT_EQ(r.run.out, read_file_bytes(std::string(KESTRUM_TEST_DATA_DIR) + "/golden/discover_mac_topology.txt"));
    EXPECT_EQ(r.run.exit_status, 0);
    // Local identity, manager MAC, unit list, then identity (and description) unit by unit.
    std::vector<std::string> asked;
    for (const transcript_entry& e : r.transcript) {
        // The leaf address occupies bytes 20 to 23, high byte first, so a shorter frame must be
        // skipped before it is indexed.
        if (e.dir == "in" && e.kind == "request" && e.bytes.size() >= 24) {
            // Eight hex digits and the terminator.
            char leaf[9];
            snprintf(leaf, sizeof leaf, "%02X%02X%02X%02X", e.bytes[20], e.bytes[21], e.bytes[22], e.bytes[23]);
            asked.push_back(leaf);
        }
    }
    // The first three reads belong to the local chip and the manager. The first unit is then asked
    // for its identity alone, while the next two are also asked for their description at 00040005.
    // Comparing the whole list means that a repeated or reordered request fails too.
    EXPECT_EQ(asked, (std::vector<std::string>{"00010300", "00040104", "00040105", "00010300", "00010300", "00040005",
                                                "00010300", "00040005"}));
}

TEST(DiscoverMac, UnitListFormatsAndEndNodes) {
    const std::string qn41_unit_head = "    FW Info:\n        Family   ZEQ_CHIP_FAMILY_QN41\n"
                                       "        Side     ZEQ_CHIP_SIDE_TX\n        Version  7.3.0\n";
    const std::string breska_head = "    FW Info:\n        Family   ZEQ_CHIP_FAMILY_BRESKA\n"
                                    "        Side     ZEQ_CHIP_SIDE_TX\n        Version  2.3.0\n";
    const std::string hdbt = "              PHYs count:  1\n              Link type:   LINK_TYPE_HDBT\n";
    // In the format 5 case the end node's TPG 0AC0 puts it on port 0x2b. The switch reports
    // 0x0B00, 0x0AC5 and 0x0AFF; the last two are on port 0x2b and move, and 0x0B00 is on 0x2c and
    // stays. The end node is printed first although its TGroups arrive with the later unit, so
    // printing has to wait for the last description. Where 2 chips are announced and 1 is held,
    // the second prints with zero ids and empty lists.
    run_cases({
        {"format 2: the entry's last bytes are the subsystem id",
         network(R"({ "mac": "020000000C03", "subsystem_id": "0x0014", "identity": ")" + QN41_V7 +
                     R"(", "kind": 1, "chips": [ { "subsystem_id": "0x0014", "ports": [ 7 ] } ] })",
                 2),
         HEAD + "Units Count: 1\nUNIT 1 (UNIT_TYPE_EndNodeDevice)\n" +
             address_block("Address", 4, "020000000C03", "0000", "0014") + qn41_unit_head +
             "    Chips Count: 1\n    CHIP 1\n" + address_block("Address", 6, "020000000C03", "0000", "0014") +
             "      Ports:\n          Port Id:     0x7\n" + hdbt + "      TGroups:\n",
         0},
        {"format 5: a TGroup moves to the end node on its port; the reporter keeps the others",
         network(R"({ "mac": "020000000C03", "tpg": "0AC0", "identity": ")" + BRESKA + R"(" }, )" +
                 switch_unit(1, R"({ "subsystem_id": 1, "tgroups": [ { "id": "0x0B00", "bitmap": 2 },
                                    { "id": "0x0AC5", "bitmap": "0x12345678" }, { "id": "0x0AFF", "bitmap": 3 } ] })")),
         HEAD + "Units Count: 2\nUNIT 1 (UNIT_TYPE_EndNodeDeviceBreska)\n" +
             address_block("Address", 4, "020000000C03", "0AC0", "0000") + breska_head +
             "    Chips Count: 1\n    CHIP 1\n" + address_block("Address", 6, "020000000C03", "0AC0", "0000") +
             "      Ports:\n          Port Id:     0x2b\n" + hdbt +
             "      TGroups:\n"
             "          TGroup unique Id:     0xac5\n"
             "              TAdaptor bitmap:     0x12345678\n"
             "              Port Id:             0x2b\n"
             "          TGroup unique Id:     0xaff\n"
             "              TAdaptor bitmap:     0x00000003\n"
             "              Port Id:             0x2b\n"
             "UNIT 2 (UNIT_TYPE_TSwitchDevice)\n" +
             address_block("Address", 4, "020000000D01", "0000", "0000") + qn41_unit_head +
             "    Chips Count: 1\n    CHIP 1\n" + address_block("Address", 6, "020000000D01", "0000", "0001") +
             "      Ports:\n      TGroups:\n"
             "          TGroup unique Id:     0xb00\n"
             "              TAdaptor bitmap:     0x00000002\n"
             "              Port Id:             0x2c\n",
         0},
        {"no units", network(""), HEAD + "Units Count: 0\n", 0},
        {"a description announcing 2 chips that holds 1",
         network(switch_unit(1, R"({ "subsystem_id": 5 })", R"(, "announced_chips": 2)")),
         HEAD + "Units Count: 1\nUNIT 1 (UNIT_TYPE_TSwitchDevice)\n" +
             address_block("Address", 4, "020000000D01", "0000", "0000") + qn41_unit_head +
             "    Chips Count: 2\n    CHIP 1\n" + address_block("Address", 6, "020000000D01", "0000", "0005") +
             "      Ports:\n      TGroups:\n    CHIP 2\n" +
             address_block("Address", 6, "020000000D01", "0000", "0000") + "      Ports:\n      TGroups:\n",
         0},
        {"unit kind codes 4 to 7 are no type",
         network(switch_unit(1, R"({ "subsystem_id": 5 })", "", 0x0E)),
         HEAD + "Units Count: 1\nUNIT 1 (UNIT_TYPE_None)\n" +
             address_block("Address", 4, "020000000D01", "0000", "0000") + qn41_unit_head +
             "    Chips Count: 1\n    CHIP 1\n" + address_block("Address", 6, "020000000D01", "0000", "0005") +
             "      Ports:\n      TGroups:\n",
         0},
    });
}

TEST(DiscoverMac, UnitsTheDiscoveryCannotTake) {
    // The units get MACs ending in D01 to D09, so the list is refused for its length and not for a
    // repeated address.
    std::string nine;
    for (int i = 1; i <= 9; ++i) nine += std::string(i > 1 ? ", " : "") + switch_unit(i, R"({ "subsystem_id": 1 })");
    // In the gathering case neither switch exceeds 16 alone: they report 9 and 8 TGroups, and the
    // limit is passed at 17 while they are collected on the end node. The second switch repeats
    // ids 0x0AC0 to 0x0AC7 of the first, so repeated ids must count separately; merged by id they
    // would come to 9 and fit. The refusals here print nothing, unlike malformed replies, which
    // print the parse error. The QN63 unit is the accepted counterpart.
    run_cases({
        {"9 units fail silently", network(nine), "", 2},
        {"a QN41 unit older than 7", network(R"({ "mac": "020000000D01", "tpg": "0000", "identity": ")" + QN41_V6 +
                                             R"(", "kind": 3, "chips": [ { "subsystem_id": 1 } ] })"),
         "", 2},
        {"a unit of a family without descriptions",
         network(R"({ "mac": "020000000D01", "tpg": "0000", "identity": ")" + QP7500 + R"(" })"), "", 2},
        {"more than 16 TGroups gathered on an end node",
         network(R"({ "mac": "020000000C03", "tpg": "0AC0", "identity": ")" + BRESKA + R"(" }, )" +
                 switch_unit(1, R"({ "subsystem_id": 1, "tgroups": [ )" + tgroups_on_2b(9) + " ] }") + ", " +
                 switch_unit(2, R"({ "subsystem_id": 1, "tgroups": [ )" + tgroups_on_2b(8) + " ] }")),
         "", 2},
        {"a QN63 unit describes itself",
         network(R"({ "mac": "020000000D01", "tpg": "0000", "identity": ")" + QN63_V1 +
                 R"(", "kind": 2, "chips": [ { "subsystem_id": 1 } ] })"),
         HEAD + "Units Count: 1\nUNIT 1 (UNIT_TYPE_DaisyChainDevice)\n" +
             address_block("Address", 4, "020000000D01", "0000", "0000") +
             "    FW Info:\n        Family   ZEQ_CHIP_FAMILY_QN63\n        Side     ZEQ_CHIP_SIDE_NONE\n"
             "        Version  1.35.0\n    Chips Count: 1\n    CHIP 1\n" +
             address_block("Address", 6, "020000000D01", "0000", "0001") + "      Ports:\n      TGroups:\n",
         0},
    });
}

TEST(DiscoverMac, LocalChipAndFailedRequests) {
    // The status 99 set in the last scenario is 0x63, which shows as the final digits of code
    // 00010063. That scenario adds a chip under the unit's own MAC to take over its description
    // leaf. The silent unit comes second, after one that answers properly, and still no part of
    // the tree may appear. A scenario without a topology leaves the manager's MAC unanswerable,
    // hence the "not supported" code.
    run_cases({
        {"a QP7500 local chip", network("", 5, QP7500), "Target device does not support MAC based topology\r\n", 2},
        {"a local chip that does not answer",
         R"({ "chips": [ { "identity": ")" + QN41_V7 + R"(" } ], "faults": [ { "kind": "no_reply" } ] })",
         TIMEOUT + "Failed to get Firmware info from local device\r\n", 2},
        {"a local chip without the manager's MAC", R"({ "chips": [ { "identity": ")" + QN41_V7 + R"(" } ] })",
         NOT_SUPPORTED, 2},
        {"a unit that does not answer",
         network(switch_unit(1, R"({ "subsystem_id": 1 })") +
                 R"(, { "mac": "020000000D02", "tpg": "0000", "silent": true })"),
         TIMEOUT + EXCHANGE_ERROR, 2},
        {"a unit whose description answers an error",
         network(switch_unit(1, R"({ "subsystem_id": 1 })"), 5, QN41_V7,
                 R"(, { "mac": "020000000D01", "subsystem_id": 0, "leaves": [ { "address": "0x00040005",
                        "value": "000301000100000000", "override": { "status": 99 } } ] })"),
         "ZEQ code: 00010063 (HostIf command failed)\n", 2},
    });
}

// Replies a discovery must refuse as malformed, whatever their length fields say.
TEST(DiscoverMac, MalformedReplies) {
    // Cases replace the first digits with a valid-looking start and take the rest from here,
    // keeping the total: 18 + 984 or 6 + 996 digits, both 1002. The reply is thus one byte over
    // the 500 asked.
    const std::string long_value(1002, 'A');  // 501 bytes
    // Announced counts are tested against the entries in both directions, too many to accept and
    // more than are present. Ports and TGroups that are announced but absent are refused, unlike
    // the absent second chip that the format test accepts. 17 TGroups in one entry are a parse
    // error, whereas 17 gathered from two units fail silently. Replies longer than the size asked
    // need `return_all`, which makes the simulator send the whole value; the 5-byte MAC is short
    // by itself and does without it.
    run_cases({
        {"a 17-TGroup chip entry",
         network(switch_unit(1, R"({ "subsystem_id": 1, "tgroups": [ )" + tgroups_on_2b(17) + " ] }")), PARSE_ERROR,
         2},
        {"a description announcing 5 chips",
         network(switch_unit(1, R"({ "subsystem_id": 1 })", R"(, "announced_chips": 5)")), PARSE_ERROR, 2},
        {"a description of 5 chips",
         network(switch_unit(1, R"({ "subsystem_id": 1 }, { "subsystem_id": 2 }, { "subsystem_id": 3 },
                                    { "subsystem_id": 4 }, { "subsystem_id": 5 })")),
         PARSE_ERROR, 2},
        {"a chip entry of 5 ports",
         network(switch_unit(1, R"({ "subsystem_id": 1, "ports": [ 1, 2, 3, 4, 5 ] })")), PARSE_ERROR, 2},
        {"a chip entry announcing more ports than it holds",
         network(switch_unit(1, R"({ "subsystem_id": 1, "ports": [ 1 ], "announced_ports": 2 })")), PARSE_ERROR, 2},
        {"a chip entry announcing more TGroups than it holds",
         network(switch_unit(1, R"({ "subsystem_id": 1, "tgroups": [ { "id": 1 } ], "announced_tgroups": 2 })")),
         PARSE_ERROR, 2},
        {"a description cut inside its first chip entry",
         network(switch_unit(1, R"({ "subsystem_id": 1, "ports": [ 1 ] })", R"(, "cut": 2)")), PARSE_ERROR, 2},
        {"a description cut inside its second chip entry",
         network(switch_unit(1, R"({ "subsystem_id": 1 }, { "subsystem_id": 2, "ports": [ 1 ] })", R"(, "cut": 1)")),
         PARSE_ERROR, 2},
        {"a description of no chips", network(switch_unit(1, "")), PARSE_ERROR, 2},
        {"a description of 1 byte",
         network(switch_unit(1, R"({ "subsystem_id": 1 })"), 5, QN41_V7,
                 R"(, { "mac": "020000000D01", "subsystem_id": 0, "leaves": [ { "address": "0x00040005", "value": "00" } ] })"),
         PARSE_ERROR, 2},
        {"a description of more than the 500 bytes asked",
         network(switch_unit(1, R"({ "subsystem_id": 1 })"), 5, QN41_V7,
                 R"(, { "mac": "020000000D01", "subsystem_id": 0, "leaves": [ { "address": "0x00040005",
                        "return_all": true, "value": "000301000100000000)" + long_value.substr(18) + R"(" } ] })"),
         PARSE_ERROR, 2},
        {"a unit list of format 3", network("", 3), PARSE_ERROR, 2},
        {"a unit list announcing more entries than it holds",
         network(switch_unit(1, R"({ "subsystem_id": 1 })"), 5, QN41_V7, "", R"(, "list_units": 2)"), PARSE_ERROR, 2},
        {"a unit list of 2 bytes",
         network("", 5, QN41_V7, R"(, { "mac": "020000000B01", "subsystem_id": 0,
                                       "leaves": [ { "address": "0x00040105", "value": "0500" } ] })"),
         PARSE_ERROR, 2},
        {"a unit list of more than the 500 bytes asked",
         network("", 5, QN41_V7, R"(, { "mac": "020000000B01", "subsystem_id": 0, "leaves": [ { "address": "0x00040105",
                                       "return_all": true, "value": "050000)" + long_value.substr(6) + R"(" } ] })"),
         PARSE_ERROR, 2},
        {"a manager MAC of 5 bytes",
         R"({ "chips": [ { "identity": ")" + QN41_V7 +
             R"(", "leaves": [ { "address": "0x00040104", "value": "020000000B" } ] } ] })",
         PARSE_ERROR, 2},
        {"a manager MAC of 7 bytes",
         R"({ "chips": [ { "identity": ")" + QN41_V7 +
             R"(", "leaves": [ { "address": "0x00040104", "value": "020000000B0101", "return_all": true } ] } ] })",
         PARSE_ERROR, 2},
    });
}

// The network printed while every reply comes with a log message: a log file
// that takes the records leaves the run successful, one whose writes fail
// fails it, though the tree is complete.
TEST(DiscoverMac, RifLogFileRecordsDecideTheStatus) {
    std::string scenario = network(switch_unit(1, R"({ "subsystem_id": 1 })"));
    // The position just before the last character is inside the scenario's outermost brace, so
    // "logs" becomes a top-level member beside "topology".
    scenario.insert(scenario.size() - 1, R"(, "logs": { "messages": [ { "text": "boot ok" } ], "before_reply": 1 } )");
    const std::string tree = HEAD + "Units Count: 1\nUNIT 1 (UNIT_TYPE_TSwitchDevice)\n" +
                             address_block("Address", 4, "020000000D01", "0000", "0000") +
                             "    FW Info:\n        Family   ZEQ_CHIP_FAMILY_QN41\n"
                             "        Side     ZEQ_CHIP_SIDE_TX\n        Version  7.3.0\n"
                             "    Chips Count: 1\n    CHIP 1\n" +
                             address_block("Address", 6, "020000000D01", "0000", "0001") +
                             "      Ports:\n      TGroups:\n";
    // Both runs below share this simulator, so the two outcomes differ by the log path alone.
    sim_fixture sim(scenario);
    ASSERT_TRUE(sim.ok) << sim.error;
    {
        temp_dir dir;
        const std::string path = dir.file("rif.log");
        const sim_run r = sim.run({"/rif-log-file", path, sim.port, "DISCOVER-MAC"});
        EXPECT_EQ(r.run.out, tree);
        EXPECT_EQ(r.run.exit_status, 0);
        // Proves that records arrived; without them the successful status would say nothing about
        // the log file.
        EXPECT_FALSE(read_file_bytes(path).empty());
    }
    // On Linux this device can be opened but refuses each write for lack of space, so the failure
    // comes when a record is saved and not at opening. Where it is missing, the skip comes after
    // the first half has been checked.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    // One lost record per request: local identity, manager MAC, unit list, the unit's identity and description.
    const sim_run r = sim.run({"/rif-log-file", "/dev/full", sim.port, "DISCOVER-MAC"});
    // The pattern accepts record sizes from 19 to 29 bytes, and "writen" is spelled as the program
    // prints it.
    std::string lost;
    for (int i = 0; i < 5; ++i) lost += "Failed to save RIF log (19|2[0-9]) bytes: writen=0, ferror=1\r\n";
    // Guards the subtraction below: with an output shorter than the tree the unsigned difference
    // would wrap, and `substr` would throw instead of reporting a failed check.
    ASSERT_GT(r.run.out.size(), tree.size());
    // The output is split from its end: the last part must be the tree, and what precedes it must
    // be exactly the five lost-record lines. A sixth line, or one printed in the middle of the
    // tree, fails.
    EXPECT_TRUE(std::regex_match(r.run.out.substr(0, r.run.out.size() - tree.size()), std::regex(lost))) << r.run.out;
    EXPECT_EQ(r.run.out.substr(r.run.out.size() - tree.size()), tree);
    EXPECT_EQ(r.run.exit_status, 2);
}

}  // namespace
