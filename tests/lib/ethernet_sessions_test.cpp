// Ethernet sessions on one interface: each chip MAC is a port of its own,
// sessions to different chips run at the same time and each receives only
// its own chip's replies, although every capture handle on the interface sees
// every frame. The chips are simulators on the chip end of a veth pair; the
// sessions run in a child in the host end's namespace (skipped without root).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "lib/lib_test_support.h"
#include "support/netns_fixture.h"

namespace {

std::string chip_mac(size_t i) {
    char text[13];
    snprintf(text, sizeof text, "02000000AB%02zX", i);
    return text;
}

std::string chip_value(size_t i) {
    char text[9];
    snprintf(text, sizeof text, "%08zX", 0xE0000000u + i);
    return text;
}

// Simulated chips on the chip end, chip i at chip_mac(i) holding chip_value(i).
std::vector<std::unique_ptr<sim_fixture>> chips_on(const netns_pair& net, size_t count, std::string& error,
                                                   int beacon_ms = 0) {
    sim_fixture_options options;
    options.launcher = net.chip_prefix();
    options.extra_args = {"--eth", net.chip_if};
    std::vector<std::unique_ptr<sim_fixture>> chips;
    for (size_t i = 0; i < count; ++i) {
        const std::string eth =
            R"(, "eth": { "mac": ")" + chip_mac(i) + R"(", "beacon_ms": )" + std::to_string(beacon_ms) + " }";
        chips.push_back(std::make_unique<sim_fixture>(chip_with_value(chip_value(i), eth), options));
        if (!chips.back()->ok) {
            error = chips.back()->error;
            return {};
        }
    }
    return chips;
}

// Opens a session per chip, reads each chip `rounds` times from a thread of
// its own and says how many reads gave that chip's value.
std::string read_all_at_once(size_t count, int rounds) {
    std::vector<message_log> messages(count);
    std::vector<session_guard> sessions(count);
    for (size_t i = 0; i < count; ++i) {
        const kestrum_options options = messages[i].options();
        const std::string word = "e0-" + chip_mac(i);
        if (kestrum_open(word.c_str(), &options, &sessions[i].session) != KESTRUM_OK) {
            return "open " + word + " failed: " + messages[i].get();
        }
    }
    std::vector<int> good(count, 0);
    std::vector<std::string> wrong(count);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            for (int r = 0; r < rounds; ++r) {
                const std::string value = read_value(sessions[i].session);
                if (value == chip_value(i)) {
                    ++good[i];
                } else if (wrong[i].empty()) {
                    wrong[i] = value;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::string text;
    size_t all_good = 0;
    for (size_t i = 0; i < count; ++i) {
        if (good[i] == rounds) {
            ++all_good;
        } else {
            text += "chip " + std::to_string(i) + ": " + std::to_string(good[i]) + " good, then " + wrong[i] + "; ";
        }
    }
    return text + std::to_string(all_good) + " of " + std::to_string(count) + " chips answered every read";
}

TEST(LibraryEthernetSessions, TwoChipsOnOneInterfaceAnswerTheirOwnSessionsAtOnce) {
    netns_pair net;
    if (!net.ok) GTEST_SKIP() << net.skip_reason;
    std::string error;
    auto chips = chips_on(net, 2, error);
    ASSERT_FALSE(chips.empty()) << error;
    netns_call_result r = run_in_netns(net.host_ns, [] { return read_all_at_once(2, 200); });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, "2 of 2 chips answered every read");
}

TEST(LibraryEthernetSessions, SixtyFourChipMacsOnOneInterfaceAtOnce) {
    constexpr size_t COUNT = 64;
    netns_pair net;
    if (!net.ok) GTEST_SKIP() << net.skip_reason;
    std::string error;
    auto chips = chips_on(net, COUNT, error);
    ASSERT_FALSE(chips.empty()) << error;
    netns_call_result r = run_in_netns(net.host_ns, [] { return read_all_at_once(COUNT, 5); }, 120000);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, "64 of 64 chips answered every read");
}

// A port word without a MAC names the chip whose beacon it hears: the chip
// of a session open already is refused as that session's port.
TEST(LibraryEthernetSessions, ABeaconToAChipOpenAlreadyIsThatPort) {
    netns_pair net;
    if (!net.ok) GTEST_SKIP() << net.skip_reason;
    std::string error;
    auto chips = chips_on(net, 1, error, 50);
    ASSERT_FALSE(chips.empty()) << error;
    netns_call_result r = run_in_netns(net.host_ns, [] {
        session_guard first, second;
        const std::string word = "e0-" + chip_mac(0);
        if (kestrum_open(word.c_str(), nullptr, &first.session) != KESTRUM_OK) return std::string("first open failed");
        message_log messages;
        const kestrum_options options = messages.options();
        const int status = kestrum_open("e0", &options, &second.session);
        const std::string text = messages.get();
        const size_t refusal = text.find("Port 'e0' is already open in this program\n");
        return std::string(kestrum_error_name(status)) + (refusal != std::string::npos ? " refused" : ": " + text) +
               " " + read_value(first.session);
    });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, "KESTRUM_ERROR_NOT_OPEN refused " + chip_value(0));
}

}  // namespace
