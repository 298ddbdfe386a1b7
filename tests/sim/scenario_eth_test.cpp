// The Ethernet section of a scenario: its defaults, a full section, and bad
// values refused with the place and what is wrong.
#include <gtest/gtest.h>

#include <string>

#include "scenario_loader.h"

using namespace kestrum_sim;

// Feeds JSON text to load_scenario_text and checks both outcomes: status 0 with a filled scenario,
// or status 2 with an exact message. The first test loads an empty object to pin the defaults,
// then a section with an address, a beacon and six faults, which it reads back by index, so the
// order of the JSON array matters. The second runs a table of bad sections, each against a fresh
// scenario and error string.
TEST(ScenarioEth, DefaultsAndAFullSection) {
    scenario plain;
    std::string error;
    ASSERT_EQ(load_scenario_text("{}", "s.json", plain, error), 0) << error;
    EXPECT_FALSE(plain.eth.has_mac);
    EXPECT_EQ(plain.eth.beacon_ms, 100u);
    EXPECT_EQ(plain.eth.beacon_dest[0], 0xFF);
    EXPECT_TRUE(plain.eth.faults.empty());

    scenario s;
    ASSERT_EQ(load_scenario_text(R"({"eth": {"mac": "020000000A01", "beacon_ms": 0, "beacon_dest": "020000000B02",
        "faults": [{"kind": "source", "mac": "sender", "request": 2, "count": 1},
                   {"kind": "destination", "mac": "020000000099"},
                   {"kind": "ethertype", "ethertype": "0x86DD"},
                   {"kind": "pad"}, {"kind": "short", "size": 15, "and_reply": true}, {"kind": "truncate"}]}})",
                                 "s.json", s, error),
              0)
        << error;
    EXPECT_TRUE(s.eth.has_mac);
    // Index 5 is the last of the six address bytes: "020000000A01" ends in 01.
    EXPECT_EQ(s.eth.mac[5], 0x01);
    EXPECT_EQ(s.eth.beacon_ms, 0u);
    EXPECT_EQ(s.eth.beacon_dest[5], 0x02);
    ASSERT_EQ(s.eth.faults.size(), 6u);
    // The word "sender" stands in place of the hex digits and comes back as a flag, not as address
    // bytes.
    EXPECT_TRUE(s.eth.faults[0].mac_is_sender);
    EXPECT_EQ(s.eth.faults[0].request, 2u);
    EXPECT_EQ(s.eth.faults[0].count, 1u);
    EXPECT_EQ(s.eth.faults[1].mac[5], 0x99);
    EXPECT_EQ(s.eth.faults[2].ethertype, 0x86DD);
    // The pad and truncate entries give no size, so 1600 here and 20 below are defaults that
    // depend on the kind. The short entry's 15 comes from the text and is the largest size that
    // kind takes, as 16 is refused in the next test.
    EXPECT_EQ(s.eth.faults[3].size, 1600u);
    EXPECT_EQ(s.eth.faults[4].size, 15u);
    EXPECT_TRUE(s.eth.faults[4].and_reply);
    EXPECT_EQ(s.eth.faults[5].size, 20u);
}

TEST(ScenarioEth, RefusesBadValuesSayingWhereAndWhat) {
    struct row {
        const char* text;
        const char* message;
    };
    // A bad value is reported at its own key, but a missing key at the object that lacks it:
    // "source" without "mac" gives /eth/faults/0, counted from 0.
    const row rows[] = {
        {R"({"eth": []})", "scenario bad.json: at /eth: expected an object"},
        {R"({"eth": {"period": 5}})", "scenario bad.json: at /eth: unknown key \"period\""},
        {R"({"eth": {"mac": "0011"}})",
         "scenario bad.json: at /eth/mac: expected a MAC address of 12 hex digits, got \"0011\""},
        {R"({"eth": {"beacon_ms": "fast"}})", "scenario bad.json: at /eth/beacon_ms: expected a number, got \"fast\""},
        {R"({"eth": {"beacon_ms": -1}})", "scenario bad.json: at /eth/beacon_ms: expected a number, got -1"},
        {R"({"eth": {"faults": [{"kind": "flood"}]}})",
         "scenario bad.json: at /eth/faults/0/kind: unknown Ethernet fault kind \"flood\""},
        {R"({"eth": {"faults": [{"kind": "source"}]}})",
         "scenario bad.json: at /eth/faults/0: fault \"source\" needs \"mac\""},
        {R"({"eth": {"faults": [{"kind": "short", "size": 16}]}})",
         "scenario bad.json: at /eth/faults/0/size: a short frame has fewer than 16 bytes"},
        {R"({"eth": {"faults": [{"kind": "pad", "size": 9001}]}})",
         "scenario bad.json: at /eth/faults/0/size: number 9001 is above 9000"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        scenario s;
        std::string error;
        EXPECT_EQ(load_scenario_text(r.text, "bad.json", s, error), 2);
        EXPECT_EQ(error, r.message);
    }
}
