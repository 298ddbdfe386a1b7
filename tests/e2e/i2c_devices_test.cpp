// The I2C enumeration in a process of its own (tests/tools/list_i2c_devices),
// loading the virtual adapter library that forwards to the simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// Runs the I2C listing program as a child process and compares what it prints with the text
// expected for a simulated set of adapters. Each test starts a sim_fixture from a JSON scenario
// and checks that it came up before launching the program. Two environment variables tie the two
// together: LD_LIBRARY_PATH decides which adapter library is found, and KESTRUM_SIM_I2C_SOCKET
// decides which simulator that library talks to. The helpers here launch the program and build the
// expected rows.
run_result list_devices(const sim_fixture& sim, const std::string& library_dir) {
    run_options options;
    options.env = {{"LD_LIBRARY_PATH", library_dir}, {"KESTRUM_SIM_I2C_SOCKET", sim.i2c_socket}};
    return run_program(KESTRUM_LIST_I2C_BIN, {}, options);
}

// Each address gets the suffix, then "||" and the description, so "-1" and "X" start with
// "i28-1||X". The address order matters because callers compare the whole output.
std::string four_rows(const std::string& suffix, const std::string& description) {
    std::string rows;
    for (const char* address : {"i28", "i29", "i78", "i2f"}) {
        rows.append(address);
        rows.append(suffix);
        rows.append("||");
        rows.append(description);
        rows.append("\n");
    }
    return rows;
}

TEST(I2cDevices, ListsFourPortsPerAdapter) {
    struct row {
        const char* what;
        std::string i2c;
        std::string out;
    };
    // Port 0 has no suffix in the listing while port 3 becomes "-3". The serial number appears in
    // decimal and as eight hex digits, so 1234567 reads 0x0012d687, and 4294967295 checks that the
    // top bit does not turn it negative. A find status of -2 counts as an empty list with status
    // 0; the other failures give status 2.
    const row rows[] = {
        {"one free adapter at index 0", R"({"adapters": [{"port": 0, "unique_id": 1234567}]})",
         "status 0, 4 entries\n" + four_rows("", "Aardvark S/N: 1234567 (0x0012d687), Status: ready")},
        {"index 1, in use", R"({"adapters": [{"port": 1, "unique_id": 1234567, "in_use": true}]})",
         "status 0, 4 entries\n" + four_rows("-1", "Aardvark S/N: 1234567 (0x0012d687), Status: in use")},
        {"two adapters in order", R"({"adapters": [{"port": 3, "unique_id": 4294967295}, {"port": 0, "unique_id": 7}]})",
         "status 0, 8 entries\n" + four_rows("-3", "Aardvark S/N: 4294967295 (0xffffffff), Status: ready") +
             four_rows("", "Aardvark S/N: 7 (0x00000007), Status: ready")},
        {"no adapter", R"({"adapters": []})", "status 0, 0 entries\n"},
        {"no driver: silent", R"({"find_status": -2})", "status 0, 0 entries\n"},
        {"a failure with a text", R"({"find_status": -9})",
         "Failed to get Aardvark devices list, error code -9 virtual adapter: no slave acknowledged\n"
         "status 2, 0 entries\n"},
        {"a failure without one", R"({"find_status": -100})",
         "Failed to get Aardvark devices list, error code -100 unknown\nstatus 2, 0 entries\n"},
        {"an incompatible library", R"({"version": "0x0509050A"})",
         "Failed to get Aardvark devices list, error code -4 unknown\nstatus 2, 0 entries\n"},
    };
    for (const row& r : rows) {
        // The scenario is handed over at construction, so each row needs its own simulator.
        sim_fixture sim("{\"i2c\": " + r.i2c + "}", i2c_sim_options());
        ASSERT_TRUE(sim.ok) << sim.error;
        run_result run = list_devices(sim, sim.i2c_library_dir);
        EXPECT_EQ(run.out, r.out) << r.what;
    }
}

// Sixteen adapters with four addresses each make 64 entries.
TEST(I2cDevices, SixteenAdaptersFillTheWholeList) {
    std::string text = R"({"i2c": {"adapters": [)";
    for (int i = 0; i < 16; ++i) {
        text.append(i == 0 ? "{\"port\": " : ", {\"port\": ");
        text.append(std::to_string(i));
        text.append("}");
    }
    text.append("]}}");
    sim_fixture sim(text, i2c_sim_options());
    ASSERT_TRUE(sim.ok) << sim.error;
    run_result run = list_devices(sim, sim.i2c_library_dir);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "status 0, 64 entries");
    // The leading newline and the closing "||" pin the match to a whole row start with index 15,
    // the last adapter.
    EXPECT_NE(run.out.find("\ni2f-15||"), std::string::npos);
}

TEST(I2cDevices, AnAdapterOpenedByAnotherProgramIsInUse) {
    // kestrum holds adapter 0 while it polls a slave that never answers.
    sim_fixture sim(R"({"i2c": {"never_ready": true}})", i2c_sim_options());
    ASSERT_TRUE(sim.ok) << sim.error;
    run_options options;
    options.env = {{"LD_LIBRARY_PATH", sim.i2c_library_dir}, {"KESTRUM_SIM_I2C_SOCKET", sim.i2c_socket}};
    run_result held;
    // The thread writes held and reads options by reference, so it must be joined before held is
    // checked.
    std::thread holder([&] { held = run_kestrum({"i28", "ZEQGET", "00010300", "8"}, options); });
    // The listing has to land while the other process still has the adapter open: after its start,
    // but before its 500 ms receive timeout closes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    run_result run = list_devices(sim, sim.i2c_library_dir);
    holder.join();
    EXPECT_EQ(held.exit_status, 2);
    EXPECT_EQ(run.out, "status 0, 4 entries\n" + four_rows("", "Aardvark S/N: 1234567 (0x0012d687), Status: in use"));
}

TEST(I2cDevices, TheLibraryMissingOrTheSimulatorAbsent) {
    sim_fixture sim("{}", i2c_sim_options());
    ASSERT_TRUE(sim.ok) << sim.error;
    EXPECT_EQ(list_devices(sim, "").out, "Failed to load Aardvark library\nstatus 2, 0 entries\n");
    run_options nowhere;
    // The library loads here, but the altered socket path leads nowhere, which gives status 0
    // rather than the load failure above.
    nowhere.env = {{"LD_LIBRARY_PATH", KESTRUM_I2C_ADAPTER_DIR},
                   {"KESTRUM_SIM_I2C_SOCKET", sim.i2c_socket + ".absent"}};
    // Nobody serves the socket: the library has no driver to talk to.
    EXPECT_EQ(run_program(KESTRUM_LIST_I2C_BIN, {}, nowhere).out, "status 0, 0 entries\n");
}

}  // namespace
