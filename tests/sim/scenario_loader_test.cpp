// Scenario files: a good file loads with its defaults; a bad one is refused
// with the file name, the place and what is wrong.
#include <gtest/gtest.h>

#include <string>

#include "scenario_loader.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

using namespace kestrum_sim;

// Checks scenario loading at three levels: text through load_scenario_text, shipped files through
// load_scenario_file, and the simulator binary started on a file. Bad text must give status 2 and
// a message naming the file and the place, while good input gives 0 and fills in defaults. The
// binary test shows that the loader's message reaches standard error behind the program's name,
// and that the same status 2 becomes the exit status.
TEST(ScenarioLoader, RefusesBadFilesSayingWhereAndWhat) {
    struct row {
        const char* text;
        const char* message;
    };
    const row rows[] = {
        {"{\n  \"chips\": [\n    {\"name\": \"a\",}\n  ]\n}",
         "scenario bad.json: line 3, column 18: not valid JSON ("},
        {R"({"chip": []})", "scenario bad.json: at /: unknown key \"chip\""},
        {R"({"chips": []})", "scenario bad.json: at /chips: expected an array of at least one chip"},
        {R"({"chips": [{"identity": "C0115106"}]})", "scenario bad.json: at /chips/0/identity: expected exactly 8 bytes"},
        {R"({"chips": [{"mac": "0011223344"}]})", "scenario bad.json: at /chips/0/mac: expected exactly 6 bytes"},
        {R"({"chips": [{"leaves": [{"address": "0x104", "value": "ABC"}]}]})",
         "scenario bad.json: at /chips/0/leaves/0/value: expected an even number of hex digits, got \"ABC\""},
        {R"({"chips": [{"leaves": [{"value": "AB"}]}]})", "scenario bad.json: at /chips/0/leaves/0: missing key \"address\""},
        {R"({"chips": [{"leaves": [{"address": "0x1FFFFFFFF"}]}]})",
         "scenario bad.json: at /chips/0/leaves/0/address: number 8589934591 is above 4294967295"},
        {R"({"chips": [{"leaves": [{"address": 1}, {"address": "0x1"}]}]})",
         "scenario bad.json: at /chips/0/leaves/1/address: leaf listed twice"},
        {R"({"chips": [{"leaves": [{"address": 1, "override": {"status": -1}}]}]})",
         "scenario bad.json: at /chips/0/leaves/0/override/status: expected a number from 0 to 65535, got -1"},
        {R"({"chips": [{}, {}]})", "scenario bad.json: at /chips/1: two chips at the same address"},
        {R"({"faults": [{"kind": "explode"}]})", "scenario bad.json: at /faults/0/kind: unknown fault kind \"explode\""},
        {R"({"faults": [{"kind": "delay"}]})", "scenario bad.json: at /faults/0: fault \"delay\" needs \"ms\""},
        {R"({"faults": [{"kind": "oversize", "size": 4096}]})",
         "scenario bad.json: at /faults/0/size: an oversize payload must be more than 4096 bytes"},
        {R"({"faults": [{"kind": "unknown_escape", "byte": "0xB0"}]})",
         "scenario bad.json: at /faults/0/byte: 0x1B, 0xB0, 0xA1 and 0xA2 are known escape pairs"},
        {R"({"logs": {"interval_ms": 10}})", "scenario bad.json: at /logs/messages: log traffic needs at least one message"},
        {R"({"uart": {"port": 99}})", "scenario bad.json: at /uart/port: port numbers run from 100 to 255"},
    };
    for (const row& r : rows) {
        scenario s;
        std::string error;
        EXPECT_EQ(load_scenario_text(r.text, "bad.json", s, error), 2) << r.text;
        // Only the start of the message is compared, because the syntax error row stops at an open
        // parenthesis and leaves the parser's own wording unchecked.
        EXPECT_EQ(error.substr(0, std::string(r.message).size()), r.message) << r.text;
    }
}

// A line comment ahead of the JSON and a "comment" key inside it are both accepted, and neither
// counts as content, so the defaults still apply.
TEST(ScenarioLoader, DefaultsAndComments) {
    scenario s;
    std::string error;
    ASSERT_EQ(load_scenario_text("// a comment\n{\"comment\": \"nothing else\"}", "x.json", s, error), 0) << error;
    // One chip is present when the text lists none, whereas an explicit empty "chips" array is
    // refused above.
    ASSERT_EQ(s.chips.size(), 1u);
    EXPECT_EQ(s.chips[0].dest.subsystem_id, 0xFFFF);
    EXPECT_EQ(s.chips[0].identity[0], 0xC0);
    EXPECT_FALSE(s.chips[0].checksum);
    // Zero lies outside the 100 to 255 that a file may ask for, so it cannot be mistaken for a
    // requested port.
    EXPECT_EQ(s.uart.port, 0u);
}

// Every shipped scenario loads.
TEST(ScenarioLoader, ShippedScenariosLoad) {
    for (const char* name : {"default.json", "faults.json", "logs.json", "two_chips.json"}) {
        scenario s;
        std::string error;
        EXPECT_EQ(load_scenario_file(sim_scenario(name), s, error), 0) << error;
    }
}

// The binary refuses a bad file at start, on standard error, with status 2.
TEST(ScenarioLoader, BinaryRefusesBadFileAtStart) {
    temp_dir dir;
    // "01" is one byte where a tpg takes two, so the file is valid JSON and fails only on its
    // content.
    write_file_bytes(dir.file("bad.json"), "{\"chips\": [{\"tpg\": \"01\"}]}");
    run_result r = run_program(KESTRUM_SIM_BIN, {"--scenario", dir.file("bad.json"), "--uart"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    // The path appears as it was given on the command line, which is why the expected text is
    // built from the same dir.file call.
    EXPECT_EQ(r.err, "kestrum-sim: scenario " + dir.file("bad.json") + ": at /chips/0/tpg: expected exactly 2 bytes\n");
    // This file is never written in the fresh directory, so opening it fails and the system's
    // error text ends the message.
    r = run_program(KESTRUM_SIM_BIN, {"--scenario", dir.file("missing.json")});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "kestrum-sim: scenario " + dir.file("missing.json") + ": cannot be read (No such file or directory)\n");
}
