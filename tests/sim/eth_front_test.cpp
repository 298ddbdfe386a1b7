// The simulator's Ethernet front on a veth pair, driven by the real kestrum:
// what it answers, what it records as stray, and its beacons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/eth_sim_fixture.h"

namespace {

std::string hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

#define ETH_FIXTURE(name, text)                             \
    eth_sim_fixture name(text);                             \
    if (name.skipped()) GTEST_SKIP() << name.skip_reason(); \
    ASSERT_TRUE(name.ok) << name.error

TEST(EthFront, AnswersFramesForItsMacOrBroadcastOnly) {
    ETH_FIXTURE(eth, R"({"eth": {"beacon_ms": 0}})");
    sim_run other = eth.run({"e0-020000000099", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(other.run.exit_status, 2);
    ASSERT_EQ(other.transcript.size(), 1u);
    EXPECT_EQ(other.transcript[0].kind, "stray");
    EXPECT_EQ(other.transcript[0].note, "addressed to another station");

    sim_run broadcast = eth.run({"e0-FFFFFFFFFFFF", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(broadcast.run.exit_status, 0);
    ASSERT_EQ(broadcast.transcript.size(), 2u);
    EXPECT_EQ(broadcast.transcript[0].kind, "request");
    EXPECT_EQ(broadcast.transcript[1].kind, "response");
    // The reply goes to the sender, from the simulator's address.
    EXPECT_EQ(hex(broadcast.transcript[1].raw, 0, 16), eth.host_mac() + eth.chip_mac() + "89380E01");
}

TEST(EthFront, BeaconsComeFromItsMacAtTheScenariosPeriod) {
    ETH_FIXTURE(eth, R"({"eth": {"mac": "020000000A01", "beacon_ms": 20, "beacon_dest": "020000000B02"}})");
    EXPECT_EQ(eth.chip_mac(), "020000000A01");
    size_t from = eth.sim->transcript_size();
    // The host's request names the configured MAC, which the simulator answers as its own.
    sim_run r = eth.run({"e0-020000000A01", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
    std::vector<transcript_entry> beacons;
    for (const transcript_entry& e : eth.sim->transcript(from))
        if (e.kind == "beacon") beacons.push_back(e);
    ASSERT_GE(beacons.size(), 2u);
    EXPECT_EQ(hex(beacons[0].raw, 0, 16), "020000000B02020000000A0189380E02");
    EXPECT_EQ(beacons[0].raw.size(), 16u);
    double gap = beacons[1].t_ms - beacons[0].t_ms;
    EXPECT_GE(gap, 15);
}

}  // namespace
