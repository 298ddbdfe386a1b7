// Automatic detection (ea, ea-<mac>) over raw Ethernet: the real binary in the
// host namespace of a veth pair, whose only usable device is its veth end,
// against the chip simulator on the other end.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/eth_sim_fixture.h"
#include "support/host_view.h"
#include "support/process_runner.h"
#include "support/unusable_pcap.h"

namespace {

// With a beacon every 100 ms, the 2000 ms listening period leaves ample room to catch one.
const char SCENARIO[] = R"({
  "chips": [ { "name": "c", "identity": "C011510600000006",
               "leaves": [ { "address": "0x00000104", "value": "A1A2" } ] } ],
  "eth": { "beacon_ms": 100 }
})";

const std::string OK = "ZEQ code: 00000000 (OK)\n";
// How the chip's identification is printed. The bracketed part repeats the scenario's identity, so
// the two must change together.
const std::string ID = "QP52 1.21.1  [C011510600000006]\n";

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in, which must be
// the test itself. The skip comes first, so a host that can't provide the setup is skipped and not
// failed. It expands to several statements and so can't be the body of an if.
#define ETH_FIXTURE(name, text)                             \
    eth_sim_fixture name(text);                             \
    if (name.skipped()) GTEST_SKIP() << name.skip_reason(); \
    ASSERT_TRUE(name.ok) << name.error

TEST(AutoDetectEthernet, EaWithAMacAsksTheChipAtThatMac) {
    ETH_FIXTURE(eth, SCENARIO);
    const sim_run r = eth.run({"ea-" + eth.chip_mac(), "ZEQGET", "00000104", "2"});
    // The port line keeps the MAC as given and adds the interface name. Only after it come the
    // result code and value of the command.
    EXPECT_EQ(r.run.out, "e0-" + eth.chip_mac() + " (" + eth.net.host_if + ") - " + ID + OK + "Value: A1A2\n");
    EXPECT_EQ(r.run.exit_status, 0);
    size_t requests = 0;
    // The comparison yields 0 or 1, so the sum counts the request entries in the simulator's
    // transcript.
    for (const transcript_entry& e : r.transcript) requests += e.kind == "request";
    // One request to identify the chip and one to read the leaf. A repeated or additional request
    // would fail here.
    EXPECT_EQ(requests, 2u);
}

TEST(AutoDetectEthernet, EaFindsTheChipByItsBeacon) {
    ETH_FIXTURE(eth, SCENARIO);
    const sim_run r = eth.run({"ea", "ZEQGET", "00000104", "2"});
    // A pattern because the time until the beacon arrives varies. Literal dots and brackets are
    // escaped, while the MAC and interface name go in as they are and so must not contain pattern
    // characters. The port prints as plain e0 here, without the MAC that the previous test shows.
    const std::regex expected(
        "The destination mac address was not specified explicitly\\.\n"
        "The beacon frame listening for 2000 ms will be used to resolve the destination mac\\.\n"
        "Beacon frame received \\([0-9]+ ms\\)\\. The following mac will be used for destination: " +
        eth.chip_mac() + "\n" + "e0 \\(" + eth.net.host_if + "\\) - QP52 1\\.21\\.1  \\[C011510600000006\\]\n" +
        "ZEQ code: 00000000 \\(OK\\)\nValue: A1A2\n");
    // regex_match() must cover the whole output, so an extra line fails the test too.
    EXPECT_TRUE(std::regex_match(r.run.out, expected)) << r.run.out;
    EXPECT_EQ(r.run.exit_status, 0);
}

// No chip at the MAC given: the port says so, and the run fails.
TEST(AutoDetectEthernet, EaWithNoChipEndsWithTwo) {
    ETH_FIXTURE(eth, SCENARIO);
    const std::string nobody = "02000000FFFE";
    const sim_run r = eth.run({"ea-" + nobody, "ZEQSET", "00000104", "01"});
    // Identification waits out its 500 ms, and the output has no ZEQ code line: ZEQSET gives no
    // result for a port where nothing was detected.
    EXPECT_EQ(r.run.out, "Timeout reached while receiving Ethernet response (500 ms elapsed) \n"
                         "e0-" + nobody + " (" + eth.net.host_if + ") - Nothing detected (Failed to get FW info) \n");
    EXPECT_EQ(r.run.exit_status, 2);
}

TEST(AutoDetectEthernet, EaWithoutTheCaptureLibraryFails) {
    unusable_pcap pcap;
    if (!pcap.ok) GTEST_SKIP() << pcap.reason;
    run_options options;
    // The loader searches this directory for libpcap before the system's own. The library is
    // loaded at run time, so the failure shows as a message and status 2, not as a program that
    // can't start.
    options.env = {{"LD_LIBRARY_PATH", pcap.dir.path}};
    const run_result r = run_kestrum({"ea", "ZEQGET", "00000104", "2"}, options);
    EXPECT_EQ(r.out, "Failed to load libpcap\nFailed to get available devices \n");
    EXPECT_EQ(r.exit_status, 2);
}

// One leaf from three chips in one run: behind a UART (private port
// directory), an I2C adapter and the veth end, with a RIF log file per port.
TEST(MultiportThreeTransports, UartI2cAndEthernetInOneRun) {
    ETH_FIXTURE(eth, SCENARIO);
    // Declared before the UART simulator, which is given its path, and therefore destroyed after
    // it.
    private_port_directory ports;
    // Each of the three chips holds a different value, B1B2, C1C2 and A1A2, so the output proves
    // which one answered at which port.
    sim_fixture uart(R"({ "chips": [ { "identity": "4012301000000000",
                                      "leaves": [ { "address": "0x00000104", "value": "B1B2" } ] } ],
                         "logs": { "messages": [ { "text": "uart log" } ], "before_reply": 1, "after_reply": 0 } })",
                     sim_fixture_options{{"--port", "100"}, ports.path});
    ASSERT_TRUE(uart.ok) << uart.error;
    sim_fixture i2c(R"({ "chips": [ { "identity": "C011510600000006",
                                     "leaves": [ { "address": "0x00000104", "value": "C1C2" } ] } ] })",
                    i2c_sim_options());
    ASSERT_TRUE(i2c.ok) << i2c.error;

    temp_dir stage, files;
    host_view view;
    // The binary must be inside the veth namespace to reach the Ethernet chip, and also see the
    // private port directory instead of the host's serial ports.
    view.network_namespace("/run/netns/" + eth.net.host_ns)
        .hide_host_serial_ports(stage.path)
        .network_sysfs(stage.path)
        .port_directory(ports.path);
    run_options options;
    options.env = {{"LD_LIBRARY_PATH", i2c.i2c_library_dir}, {"KESTRUM_SIM_I2C_SOCKET", i2c.i2c_socket}};
    const std::string dest = "000000000000 0000 FFFF";
    const std::string eth_port = "e0-" + eth.chip_mac();
    const std::string log = files.file("riflog.cap");
    // Ports and destinations are two comma-separated lists that match by position, so the
    // destination is given three times.
    const run_result r = view.run_kestrum({"/rif-log-file", log, "u100,i28-0," + eth_port, "MULTIPORT-ZEQGET",
                                           dest + "," + dest + "," + dest, "00000104", "2"},
                                          options);
    // Checked before the output is compared, so a host without this kind of view skips the test
    // instead of failing it.
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    // Answers follow the order of the ports on the command line.
    EXPECT_EQ(r.out, "Requesting device u100:\n" + OK + "Value: B1B2\n" + "Requesting device i28-0:\n" + OK +
                         "Value: C1C2\n" + "Requesting device " + eth_port + ":\n" + OK + "Value: A1A2\n");
    EXPECT_EQ(r.exit_status, 0);
    // A substring search, because the file holds log records and not just the text. The name is
    // the path given plus a dash and the port word, such as riflog.cap-u100.
    EXPECT_NE(read_file_bytes(log + "-u100").find("uart log"), std::string::npos);
    EXPECT_EQ(read_file_bytes(log + "-i28-0"), "");
    EXPECT_EQ(read_file_bytes(log + "-" + eth_port), "");
}

}  // namespace
