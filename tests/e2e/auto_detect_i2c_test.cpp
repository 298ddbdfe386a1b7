// Automatic detection (ia) and MULTIPORT-ZEQGET over I2C, through the real
// binary and the virtual adapter library, which forwards every adapter call
// to the simulator's I2C front.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_view.h"
#include "support/log_file_records.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// One chip behind slaves 0x28 and 0x78 of a free adapter at port index 0; a
// second adapter, at port index 1, is held by another program.
const char ADAPTERS[] = R"({
  "chips": [ { "name": "c", "identity": "C011510600000006",
               "leaves": [ { "address": "0x00000104", "value": "A1A2" } ] } ],
  "i2c": { "adapters": [ { "port": 0, "unique_id": 1234567 },
                         { "port": 1, "unique_id": 7654321, "in_use": true } ],
           "slaves": [ 40, 120 ] }
})";

// Its value differs from the I2C chip's A1A2, so mixed-up ports would show. The single message is
// sent before the reply, which puts it into the log file while the command is still waiting.
const char UART_CHIP[] = R"({
  "chips": [ { "name": "u", "identity": "4012301000000000",
               "leaves": [ { "address": "0x00000104", "value": "B1B2" } ] } ],
  "logs": { "messages": [ { "text": "uart log" } ], "before_reply": 1, "after_reply": 0 }
})";

const std::string OK = "ZEQ code: 00000000 (OK)\n";
const std::string EXCHANGE_ERROR = "ZEQ code: FFFFFFF1 (Exchange error)\n";
const std::string NO_SLAVE = "Failed to send data - Input/output error\n";
const std::string BUSY_ADAPTER = "Failed to open Aardvark adapter. Return code : -7 \n";
const std::string ID = "QP52 1.21.1  [C011510600000006]\n";

// The library path makes the binary load the virtual adapter library, and the socket tells that
// library which simulator to forward to. Both must come from the same running simulator.
run_options with_adapter(const sim_fixture& sim) {
    run_options options;
    options.env = {{"LD_LIBRARY_PATH", sim.i2c_library_dir}, {"KESTRUM_SIM_I2C_SOCKET", sim.i2c_socket}};
    return options;
}

TEST(AutoDetectI2c, IaAsksEveryAddressOfEveryAdapter) {
    sim_fixture adapters(ADAPTERS, i2c_sim_options());
    ASSERT_TRUE(adapters.ok) << adapters.error;
    // Each adapter is tried at 28, 29, 78 and 2f, in that order. On the free one, 28 and 78 answer
    // and the command runs on both; 29 and 2f report a failed send. The held adapter gives one
    // open error per address, hence four.
    const run_result r = run_kestrum({"ia", "ZEQGET", "00000104", "4"}, with_adapter(adapters));
    // The empty name of an I2C entry; the held adapter's ports do not open and
    // get no head line.
    EXPECT_EQ(r.out, "i28 () - " + ID + OK + "Value: A1A2\n" + NO_SLAVE +
                         "i29 () - Nothing detected (Failed to get FW info) \n" + "i78 () - " + ID + OK +
                         "Value: A1A2\n" + NO_SLAVE + "i2f () - Nothing detected (Failed to get FW info) \n" +
                         BUSY_ADAPTER + BUSY_ADAPTER + BUSY_ADAPTER + BUSY_ADAPTER);
    // Addresses without a chip and a held adapter don't spoil the status as long as a chip was
    // found and answered.
    EXPECT_EQ(r.exit_status, 0);
}

// Adapters whose addresses have no chip: every port says so, and the run fails.
TEST(AutoDetectI2c, IaWithNoChipEndsWithTwo) {
    // The slave at 16, which is 0x10, is none of the four addresses tried, so the adapter opens
    // but nobody answers.
    sim_fixture adapters(R"({ "chips": [ { "identity": "C011510600000006" } ],
        "i2c": { "adapters": [ { "port": 0, "unique_id": 1234567 } ], "slaves": [ 16 ] } })",
                         i2c_sim_options());
    ASSERT_TRUE(adapters.ok) << adapters.error;
    const run_result r = run_kestrum({"ia", "ZEQSET", "00000104", "01"}, with_adapter(adapters));
    // No ZEQ code line appears, because ZEQSET has no detected chip to run on.
    EXPECT_EQ(r.out, NO_SLAVE + "i28 () - Nothing detected (Failed to get FW info) \n" + NO_SLAVE +
                         "i29 () - Nothing detected (Failed to get FW info) \n" + NO_SLAVE +
                         "i78 () - Nothing detected (Failed to get FW info) \n" + NO_SLAVE +
                         "i2f () - Nothing detected (Failed to get FW info) \n");
    EXPECT_EQ(r.exit_status, 2);
}

TEST(AutoDetectI2c, IaWithoutTheAdapterLibraryFails) {
    run_options options;
    options.env = {{"LD_LIBRARY_PATH", ""}};
    const run_result r = run_kestrum({"ia", "ZEQGET", "00000104", "4"}, options);
    // The adapter library is loaded at run time, so its absence is reported by the program itself,
    // which ends with status 2.
    EXPECT_EQ(r.out, "Failed to load Aardvark library\nFailed to get available devices \n");
    EXPECT_EQ(r.exit_status, 2);
}

// A UART port (u100, in a private port directory) and an I2C port together.
class UartAndI2c : public testing::Test {
protected:
    // Members are initialised in the order of declaration, and uart reads ports.path, so ports
    // must stay above it. Destruction runs the other way, so the simulator goes before its
    // directory.
    private_port_directory ports;
    temp_dir stage;
    temp_dir files;
    // The number given to the simulator becomes the port word: 100 is reached as u100.
    sim_fixture uart{UART_CHIP, sim_fixture_options{{"--port", "100"}, ports.path}};
    sim_fixture adapters{ADAPTERS, i2c_sim_options()};
    host_view view;

    void SetUp() override {
        // Checked here and not in a constructor because a fatal failure in SetUp() keeps the test
        // body from running, so tests can rely on both simulators.
        ASSERT_TRUE(uart.ok) << uart.error;
        ASSERT_TRUE(adapters.ok) << adapters.error;
        view.hide_host_serial_ports(stage.path).port_directory(ports.path);
    }
};

// A MAC, a TPG and a subsystem id. MULTIPORT-ZEQGET takes one such destination per port, joined by
// commas in port order.
const std::string DEST = "000000000000 0000 FFFF";

TEST_F(UartAndI2c, MultiportKeepsARifLogFilePerPort) {
    const std::string path = files.file("riflog.cap");
    // The suffix in i28-0 picks the adapter at port index 0, the free one. Index 1 is held by
    // another program, as the last case of the next test uses.
    const run_result r = view.run_kestrum(
        {"/rif-log-file", path, "u100,i28-0", "MULTIPORT-ZEQGET", DEST + "," + DEST, "00000104", "2"},
        with_adapter(adapters));
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.out, "Requesting device u100:\n" + OK + "Value: B1B2\n" + "Requesting device i28-0:\n" + OK +
                         "Value: A1A2\n");
    EXPECT_EQ(r.exit_status, 0);

    // The UART's file has the log records that came with its reply; the I2C
    // port carries no RIF log, so its file stays empty.
    std::vector<log_record> records;
    std::string why;
    ASSERT_TRUE(read_records(read_file_bytes(path + "-u100"), records, why)) << why;
    // Fatal, because the next line reads records[0].
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::string(records[0].message.begin(), records[0].message.end()), "uart log");
    // Existence is checked on its own, so that a missing file can't pass for an empty one.
    EXPECT_EQ(access((path + "-i28-0").c_str(), F_OK), 0);
    EXPECT_EQ(read_file_bytes(path + "-i28-0"), "");
}

TEST_F(UartAndI2c, MultiportAsksTheOtherPortsAfterAFailure) {
    struct multiport_case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        int exit_status;
    };
    // Two kinds of failure behave differently. i29 opens, since its adapter is free, and fails
    // only when asked, so the other port is still asked and the run ends with 2. i28-1 can't be
    // opened, and nothing is printed even for u100, which stands before it: the ports are opened
    // before the first one is asked. The third case has i28 and i78 open together on one adapter.
    const std::vector<multiport_case> cases = {
        {"no slave at the second port: the first value is still printed",
         {"u100,i29", "MULTIPORT-ZEQGET", DEST + "," + DEST, "00000104", "2"},
         "Requesting device u100:\n" + OK + "Value: B1B2\n" + "Requesting device i29:\n" + NO_SLAVE +
             EXCHANGE_ERROR,
         2},
        {"the first fails, the second is still asked",
         {"i29,u100", "MULTIPORT-ZEQGET", DEST + "," + DEST, "00000104", "2"},
         "Requesting device i29:\n" + NO_SLAVE + EXCHANGE_ERROR + "Requesting device u100:\n" + OK + "Value: B1B2\n",
         2},
        {"two slaves of one adapter and a UART",
         {"i28,u100,i78", "MULTIPORT-ZEQGET", DEST + "," + DEST + "," + DEST, "00000104", "2"},
         "Requesting device i28:\n" + OK + "Value: A1A2\n" + "Requesting device u100:\n" + OK + "Value: B1B2\n" +
             "Requesting device i78:\n" + OK + "Value: A1A2\n",
         0},
        {"a held adapter does not open: nothing is asked",
         {"u100,i28-1", "MULTIPORT-ZEQGET", DEST + "," + DEST, "00000104", "2"}, BUSY_ADAPTER, 2},
    };
    for (const multiport_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a new process against the same two simulators, so a case must not
        // depend on what the one before it left open.
        const run_result r = view.run_kestrum(c.args, with_adapter(adapters));
        // This leaves the whole test, not just the current case. The view is the same for each
        // case, so the rest couldn't run either.
        if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, c.exit_status);
    }
}

}  // namespace
