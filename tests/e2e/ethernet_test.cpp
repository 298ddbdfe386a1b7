// The leaf commands over raw Ethernet: the real binary in a network
// namespace of its own, whose only usable device (e0) is one end of a veth
// pair, against the chip simulator on the other end. What kestrum prints,
// byte for byte, its exit status, and the frames on the wire as the
// simulator recorded them. Without root the tests report themselves skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/eth_sim_fixture.h"

namespace {

// Tests here follow one path: a JSON scenario configures the chip simulator, the fixture runs the
// binary in the host namespace, and its printed text is compared with strings assembled from the
// constants below. Where the wire matters, the transcript of that run is filtered by kind and the
// raw frame bytes are checked as hex text. A fixture belongs to one test or one table row, so the
// simulated chip keeps its leaves across runs inside a test but shares nothing with the next. The
// macro that builds the fixture has to come first, because it also decides whether the test is
// skipped.
const std::string OK = "ZEQ code: 00000000 (OK)\n";
const std::string IDENTITY = OK + "Value: C011510600000006\n";
// Goes together with exit status 2 in the expectations below. The dry run is the exception: it
// ends with status 2 and the timeout line, but without this one.
const std::string EXCHANGE_ERROR = "ZEQ code: FFFFFFF1 (Exchange error)\n";
// The space before the newline belongs to the output and is compared too.
const std::string TIMEOUT = "Timeout reached while receiving Ethernet response (500 ms elapsed) \n";
const std::string PARSE_HEADER = "Failed to parse zeq header\n";
const std::string BEACON_WAIT =
    "The destination mac address was not specified explicitly.\n"
    "The beacon frame listening for 2000 ms will be used to resolve the destination mac.\n";
const std::string BEACON_TIMEOUT =
    "Timeout reached while listening beacon frames. Broadcast mac will be used for destination.\n";

// One chip at the default destination; `eth` is the scenario's Ethernet section.
std::string scenario(const std::string& eth) {
    // The raw string opens the outer JSON object and the final "}" closes it, so `eth` must be one
    // complete JSON value; it is pasted in unescaped. The 300 ms delay is below the 500 ms receive
    // timeout, so that reply still counts, while leaf 0x00000999 runs into the timeout.
    return R"({
  "chips": [ { "name": "local", "identity": "C011510600000006",
               "leaves": [ { "address": "0x00000104", "value": "00112233445566778899AABBCCDDEEFF" },
                           { "address": "0x0003000A", "params": [ { "params": "0025", "value": "010203" } ] } ] } ],
  "faults": [ { "kind": "delay", "leaf": "0x00000108", "ms": 300 },
              { "kind": "no_reply", "leaf": "0x00000999" } ],
  "eth": )" + eth + "}";
}

// Upper-case hex of up to `count` bytes starting at `from`. A start past the end gives an empty
// string, so a frame that is too short fails the comparison instead of being read out of bounds.
std::string hex(const std::vector<uint8_t>& bytes, size_t from = 0, size_t count = SIZE_MAX) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Comparing i - from with count, rather than i with from + count, keeps the default SIZE_MAX
    // from overflowing when `from` is 16.
    for (size_t i = from; i < bytes.size() && i - from < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// Copies the matching entries in transcript order; the result stays valid after the transcript is
// gone.
std::vector<transcript_entry> of_kind(const std::vector<transcript_entry>& entries, const std::string& kind) {
    std::vector<transcript_entry> found;
    for (const transcript_entry& e : entries)
        if (e.kind == kind) found.push_back(e);
    return found;
}

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in, and that has to be the test itself. The skip is checked before `ok`, so that missing
// privileges count as a skip and not as a failure. The last statement has no semicolon; the caller
// writes it.
#define ETH_FIXTURE(name, text)                               \
    eth_sim_fixture name(text);                               \
    if (name.skipped()) GTEST_SKIP() << name.skip_reason();   \
    ASSERT_TRUE(name.ok) << name.error

// Checks that the beacon's address is not just printed but used: the same MAC must appear in the
// message and in the first six bytes of the request.
TEST(EthernetTest, BeaconGivesTheChipsMacAndTheIdentityIsRead) {
    ETH_FIXTURE(eth, scenario(R"({ "beacon_ms": 100 })"));
    sim_run r = eth.run({"e0", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
    std::smatch m;
    // [\s\S]* is used because a dot does not match a newline in this regex grammar. The groups are
    // the text before the beacon line, the milliseconds, the MAC and the text after it; the first
    // and last are then compared exactly, so no extra line can hide in them.
    std::regex line("^([\\s\\S]*)Beacon frame received \\(([0-9]+) ms\\)\\. The following mac will be used for destination: "
                    "([0-9A-F]{12})\n([\\s\\S]*)$");
    ASSERT_TRUE(std::regex_match(r.run.out, m, line)) << r.run.out;
    EXPECT_EQ(m[1].str(), BEACON_WAIT);
    // With a beacon sent each 100 ms the wait should end long before its 2000 ms; the limit of
    // 1000 leaves room for a slow machine.
    EXPECT_LE(std::stoul(m[2].str()), 1000u);
    EXPECT_EQ(m[3].str(), eth.chip_mac());
    EXPECT_EQ(m[4].str(), IDENTITY);
    std::vector<transcript_entry> requests = of_kind(r.transcript, "request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(hex(requests[0].raw, 0, 6), eth.chip_mac());
}

TEST(EthernetTest, WithoutBeaconsTheWaitEndsAfter2000msAndBroadcastIsUsed) {
    ETH_FIXTURE(eth, scenario(R"({ "beacon_ms": 0 })"));
    sim_run r = eth.run({"e0", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.exit_status, 0);
    EXPECT_EQ(r.run.out, BEACON_WAIT + BEACON_TIMEOUT + IDENTITY);
    // The message alone would not show that the wait took place; the wall time does.
    EXPECT_GE(r.run.wall_ms, 2000);
    std::vector<transcript_entry> requests = of_kind(r.transcript, "request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(hex(requests[0].raw, 0, 6), "FFFFFFFFFFFF");
}

// The request's wire bytes: destination, source, EtherType, kind, the ZEQ frame.
TEST(EthernetTest, GivenMacIsUsedAtOnceAndTheFrameIsExact) {
    ETH_FIXTURE(eth, scenario(R"({ "beacon_ms": 0 })"));
    sim_run r = eth.run({"e0-" + eth.chip_mac(), "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.exit_status, 0);
    EXPECT_EQ(r.run.out, IDENTITY);
    // A run that listened for beacons first would need at least 2000 ms, so 1500 tells the two
    // behaviours apart.
    EXPECT_LT(r.run.wall_ms, 1500);
    std::vector<transcript_entry> requests = of_kind(r.transcript, "request");
    ASSERT_EQ(requests.size(), 1u);
    const transcript_entry& request = requests[0];
    // Sixteen bytes stand before the ZEQ frame: 6 destination, 6 source, the EtherType 0x8938 and
    // the kind 0x0E01, both high byte first.
    EXPECT_EQ(hex(request.raw, 0, 16), eth.chip_mac() + eth.host_mac() + "89380E01");
    EXPECT_EQ(hex(request.raw, 16), hex(request.bytes));
    // 28 bytes. The leaf address 00010300 and the requested size 0008 from the command line can be
    // seen near the end.
    EXPECT_EQ(hex(request.bytes), "7E00000000000000000401C100FFFF000000000C0001030000080000");
    // 16 + 28 = 44 bytes, so the recorded frame carries no padding up to the Ethernet minimum.
    EXPECT_EQ(request.raw.size(), 16 + request.bytes.size());
}

// The three runs share one simulator and their order matters: the last get reads what the set has
// stored.
TEST(EthernetTest, GetWithParametersAndSetWork) {
    ETH_FIXTURE(eth, scenario(R"({ "beacon_ms": 0 })"));
    std::string port = "e0-" + eth.chip_mac();
    sim_run p = eth.run({port, "ZEQGETP", "0003000A", "3", "0025"});
    EXPECT_EQ(p.run.exit_status, 0);
    EXPECT_EQ(p.run.out, OK + "Value: 010203\n");
    sim_run s = eth.run({port, "ZEQSET", "00000104", "AABB"});
    EXPECT_EQ(s.run.exit_status, 0);
    EXPECT_EQ(s.run.out, OK);
    // The leaf held 16 bytes at the start and 16 are requested, yet two come back: the set
    // replaced the whole value, and the printed length follows the reply, not the request.
    sim_run g = eth.run({port, "ZEQGET", "00000104", "16"});
    EXPECT_EQ(g.run.out, OK + "Value: AABB\n");
}

// Two hex digits make one data byte. 28 + 1470 = 1498 bytes of ZEQ frame, and with the 16 bytes in
// front 1514 on the wire; one more data byte gives the refused 1499.
TEST(EthernetTest, A1498ByteRequestIsSentAs1514BytesAnd1499AreRefused) {
    ETH_FIXTURE(eth, scenario(R"({ "beacon_ms": 0 })"));
    std::string port = "e0-" + eth.chip_mac();
    // A set frame is 28 bytes and its data.
    sim_run fits = eth.run({port, "ZEQSET", "00000104", std::string(2 * 1470, 'A')});
    EXPECT_EQ(fits.run.exit_status, 0);
    EXPECT_EQ(fits.run.out, OK);
    std::vector<transcript_entry> requests = of_kind(fits.transcript, "request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw.size(), 1514u);

    sim_run refused = eth.run({port, "ZEQSET", "00000104", std::string(2 * 1471, 'A')});
    EXPECT_EQ(refused.run.exit_status, 2);
    EXPECT_EQ(refused.run.out,
              "Failed to send ethernet frame - request data length (1499) is more than available ethernet buffer "
              "(1498)\n" + EXCHANGE_ERROR);
    // The length is checked before sending, so nothing of the refused request may reach the wire.
    EXPECT_TRUE(of_kind(refused.transcript, "request").empty());
}

// What reaches the host instead of, or before, the chip's reply, and what
// kestrum makes of it.
struct reply_case {
    const char* name;
    const char* fault;     // one entry of the scenario's Ethernet faults
    bool broadcast;        // port e0 with no beacon (destination broadcast), else e0-<chip MAC>
    std::string expected;  // after the beacon lines
    int status;
};

TEST(EthernetTest, RepliesAreFilteredBySourceDestinationTypeAndLength) {
    // Expected outcomes are of three kinds. A frame dropped silently leaves just the timeout; one
    // that is looked at but rejected adds the header message, and the wait still runs to its end;
    // an accepted one gives the identity. The source counts when the destination MAC was given,
    // but not when it is broadcast.
    const reply_case cases[] = {
        {"reply to another host", R"({ "kind": "destination", "mac": "020000000099" })", false,
         PARSE_HEADER + TIMEOUT + EXCHANGE_ERROR, 2},
        {"reply to broadcast", R"({ "kind": "destination", "mac": "FFFFFFFFFFFF" })", false, IDENTITY, 0},
        {"reply from another station", R"({ "kind": "source", "mac": "020000000077" })", false,
         TIMEOUT + EXCHANGE_ERROR, 2},
        {"reply from another station, destination broadcast", R"({ "kind": "source", "mac": "020000000077" })", true,
         IDENTITY, 0},
        {"the host's own address as source", R"({ "kind": "source", "mac": "sender" })", false,
         TIMEOUT + EXCHANGE_ERROR, 2},
        {"another EtherType", R"({ "kind": "ethertype", "ethertype": "0x0800" })", false, TIMEOUT + EXCHANGE_ERROR,
         2},
        {"14-byte frame before the reply", R"({ "kind": "short", "size": 14, "and_reply": true })", false, IDENTITY,
         0},
        {"15-byte frame before the reply", R"({ "kind": "short", "size": 15, "and_reply": true })", false, IDENTITY,
         0},
        {"15-byte frame alone", R"({ "kind": "short", "size": 15 })", false, TIMEOUT + EXCHANGE_ERROR, 2},
        {"1600-byte frame", R"({ "kind": "pad", "size": 1600 })", false,
         "Warning: Received packet length (1600 bytes) is more than available buffer (1514 bytes)\n" + IDENTITY, 0},
        // Captured cut at the 2048-byte snapshot; the warning gives the frame's own length.
        {"3000-byte frame", R"({ "kind": "pad", "size": 3000 })", false,
         "Warning: Received packet length (3000 bytes) is more than available buffer (1514 bytes)\n" + IDENTITY, 0},
        {"header announcing more than the frame holds", R"({ "kind": "truncate", "size": 30 })", false,
         PARSE_HEADER + TIMEOUT + EXCHANGE_ERROR, 2},
        {"cut header", R"({ "kind": "truncate", "size": 10 })", false, PARSE_HEADER + TIMEOUT + EXCHANGE_ERROR, 2},
    };
    for (const reply_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, because the fault is part of the scenario. A skip or a failed
        // start here leaves the whole test, not just the row, whereas the EXPECT checks below let
        // the remaining rows run.
        ETH_FIXTURE(eth, scenario(std::string(R"({ "beacon_ms": 0, "faults": [ )") + c.fault + " ] }"));
        std::string port = c.broadcast ? "e0" : "e0-" + eth.chip_mac();
        sim_run r = eth.run({port, "ZEQGET", "00010300", "8"});
        EXPECT_EQ(r.run.exit_status, c.status);
        EXPECT_EQ(r.run.out, (c.broadcast ? BEACON_WAIT + BEACON_TIMEOUT : "") + c.expected);
        // Read from the fault's own text, so the table needs no extra column. The simulator
        // records the short frame as a response as well, hence two entries when the real reply
        // follows it.
        bool and_reply = std::string(c.fault).find("and_reply") != std::string::npos;
        EXPECT_EQ(of_kind(r.transcript, "response").size(), and_reply ? 2u : 1u);
    }
}

TEST(EthernetTest, DryRunOpensTheDeviceButSendsNothing) {
    ETH_FIXTURE(eth, scenario(R"({ "beacon_ms": 0 })"));
    sim_run r = eth.run({"/nosend", "e0-" + eth.chip_mac(), "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.exit_status, 2);
    EXPECT_EQ(r.run.out, TIMEOUT);
    // The full 500 ms are waited out even though no reply can come.
    EXPECT_GE(r.run.wall_ms, 500);
    EXPECT_TRUE(of_kind(r.transcript, "request").empty());
}

TEST(EthernetTest, DebugPrintsTheResponseTimeAndBeaconsWhileWaiting) {
    ETH_FIXTURE(eth, scenario(R"({ "beacon_ms": 40 })"));
    std::string port = "e0-" + eth.chip_mac();
    sim_run quick = eth.run({"/debug", port, "ZEQGET", "00010300", "8"});
    EXPECT_EQ(quick.run.exit_status, 0);
    // The reply may arrive before the first beacon, so zero beacon lines are accepted here; the
    // slow run below demands at least one.
    EXPECT_TRUE(std::regex_match(quick.run.out, std::regex("(Beacon frame received\n)*"
                                                           "Response receiving time \\[ms\\]: [0-9]+ \n" +
                                                           std::string("ZEQ code: 00000000 \\(OK\\)\n"
                                                                       "Value: C011510600000006\n"))))
        << quick.run.out;
    // The reply to leaf 0x00000108 comes 300 ms late: beacons arrive meanwhile.
    sim_run slow = eth.run({"/debug", port, "ZEQGET", "00000108", "1"});
    std::smatch m;
    // With beacons 40 ms apart, several fit into the 300 ms delay. Whatever result code the leaf
    // gives is accepted, since the timing is what matters. The time is group 3, because the
    // repeated beacon line is a group inside group 1.
    ASSERT_TRUE(std::regex_match(slow.run.out, m,
                                 std::regex("((Beacon frame received\n)+)Response receiving time \\[ms\\]: ([0-9]+) "
                                            "\nZEQ code: [0-9A-F]{8} \\([^)]*\\)\n")))
        << slow.run.out;
    // 10 ms below the simulator's delay, as the two sides do not start measuring at the same
    // moment.
    EXPECT_GE(std::stoul(m[3].str()), 290u);
}

// The interface goes away while kestrum waits: the read error is reported
// once and the wait is slept out, not spun.
TEST(EthernetTest, ACaptureReadErrorIsReportedOnceAndTheWaitEnds) {
    ETH_FIXTURE(eth, scenario(R"({ "beacon_ms": 0 })"));
    // Taken before the thread starts, so that it looks just at entries of the run below.
    size_t from = eth.sim->transcript_size();
    // Once the request is on the wire kestrum is waiting for the reply that never comes.
    std::thread remove([&] {
        // Bounds the polling: if no request is ever seen, the thread still ends and the join below
        // returns. The 5 ms step is short against the 500 ms timeout, so the interface is deleted
        // while the reply is awaited.
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (of_kind(eth.sim->transcript(from), "request").empty() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        (void)eth.net.ip_host({"link", "delete", eth.net.host_if});
    });
    sim_run r = eth.run({"e0-" + eth.chip_mac(), "ZEQGET", "00000999", "8"});
    // The thread uses the fixture by reference and has to end before the fixture does; destroying
    // a joinable std::thread would also terminate the test program.
    remove.join();
    EXPECT_EQ(r.run.exit_status, 2);
    // Comparing the whole output is what proves that the error is printed once.
    EXPECT_EQ(r.run.out, "Failed run run 'pcap_next_ex' \n" + TIMEOUT + EXCHANGE_ERROR);
}

// The port is given without a MAC, yet no beacon lines are expected: the device name is resolved
// before the beacon wait starts.
TEST(EthernetTest, InterfaceNumberWithoutDeviceIsRefused) {
    ETH_FIXTURE(eth, scenario(R"({ "beacon_ms": 0 })"));
    sim_run r = eth.run({"e1", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.exit_status, 2);
    EXPECT_EQ(r.run.out, "e1 - Failed to resolve native device name \n");
}

TEST(EthernetTest, WithoutCaptureCapabilityTheLibrarysReasonIsPrinted) {
    ETH_FIXTURE(eth, scenario(R"({ "beacon_ms": 0 })"));
    // Taking the two capabilities out of the bounding set keeps them from the program that setpriv
    // starts, even though the test runs as root. It bypasses the fixture's own run because the
    // program started is not kestrum.
    run_result r = eth.net.run_in_host("/usr/bin/setpriv", {"--bounding-set=-net_raw,-net_admin", KESTRUM_BIN,
                                                            "e0-" + eth.chip_mac(), "ZEQGET", "00010300", "8"});
    if (r.exit_status == 127) GTEST_SKIP() << "setpriv is not available";
    EXPECT_EQ(r.exit_status, 2);
    // The first line is kestrum's own and is compared exactly. What follows comes from the capture
    // library, so it is searched for the system's reason and not compared as a whole.
    std::string first = "Failed to run 'pcap_activate' on the adapter '" + eth.net.host_if + "'\n";
    EXPECT_EQ(r.out.substr(0, first.size()), first) << r.out;
    EXPECT_NE(r.out.find("Operation not permitted\n"), std::string::npos) << r.out;
}

}  // namespace
