// The Ethernet transport in-process, in a child that entered the host end's
// network namespace: a closed slot reopens on the next exchange without a
// new beacon wait, a dry run still opens the device but hears nothing, and a
// reply that came too late is not taken by the next exchange.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "commands/tool_ports.h"
#include "transport/ethernet.h"
#include "support/stdout_capture.h"
#include "protocol/zeq_types.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"
#include "support/eth_sim_fixture.h"
#include "transport/transport_table.h"

namespace {

// Read as 8 bytes by identity_get; the simulator's answer for it is C011510600000006.
constexpr uint32_t IDENTITY_LEAF = 0x00010300;

// The braces zero the other fields, so only the subsystem differs from an all-zero address.
dest_address default_dest() {
    dest_address dest{};
    dest.subsystem_id = 0xFFFF;
    return dest;
}

// One leaf get on the current transport: its result code, the value bytes
// in hex when it succeeded, and what it printed.
std::string leaf_read(uint32_t leaf, uint32_t size) {
    // Static, so an earlier value stays in it; only the first length bytes after a success are
    // meaningful.
    static uint8_t value[ZEQ_MAX_DATA_SIZE];
    uint16_t length = 0;
    int32_t result = 0;
    std::string printed = capture_stdout([&] { result = leaf_get(port_for(0), default_dest(), leaf, size, value, sizeof value, length); });
    std::string text = std::to_string(result) + "|";
    static const char digits[] = "0123456789ABCDEF";
    // The result is part of the loop condition, so a failed read leaves the middle field empty:
    // the code, two bars, then the printed text.
    for (uint16_t i = 0; result == 0 && i < length; ++i) {
        text += digits[value[i] >> 4];
        text += digits[value[i] & 0xF];
    }
    return text + "|" + printed;
}

std::string identity_get() { return leaf_read(IDENTITY_LEAF, 8); }

// Declares the fixture in the test body itself. It cannot become a helper function, because the
// skip and the assertion leave the function they stand in and the test would run on.
#define ETH_FIXTURE(name, text)                             \
    eth_sim_fixture name(text);                             \
    if (name.skipped()) GTEST_SKIP() << name.skip_reason(); \
    ASSERT_TRUE(name.ok) << name.error

// Closing must drop the capture handle but keep the destination address, so that the next exchange
// can open the device again by itself.
TEST(EthernetTransportTest, AClosedSlotReopensWithTheMacItHad) {
    ETH_FIXTURE(eth, R"({"eth": {"beacon_ms": 50}})");
    netns_call_result r = run_in_netns(eth.net.host_ns, [] {
        std::string text;
        int opened = 0;
        text += capture_stdout([&] { opened = init_transport("e0", 0); });
        port_object* slot = get_transport(0);
        if (opened != 0 || slot == nullptr) return "open failed: " + text;
        // Copied out before the close, so the comparison is with the address the first opening
        // resolved.
        std::string mac(reinterpret_cast<const char*>(ethernet_state(*slot).dest_mac), 6);
        if (slot->ops->close(*slot) != 0 || slot->is_open != 0 || ethernet_state(*slot).pcap != nullptr) return std::string("close");
        // Replaces the text of the first opening. Notices of a second beacon wait would therefore
        // show up in the result and fail the exact comparison.
        text = identity_get();
        bool same = slot->is_open == 1 && std::string(reinterpret_cast<const char*>(ethernet_state(*slot).dest_mac), 6) == mac;
        (void)deinit_transport();
        return text + (same ? "reopened" : "not reopened");
    });
    ASSERT_TRUE(r.ok) << r.error;
    // Result 0, the eight identity bytes, and an empty printed field.
    EXPECT_EQ(r.text, "0|C011510600000006|reopened");
}

TEST(EthernetTransportTest, DryRunOpensTheDeviceButHearsNoBeaconAndSendsNothing) {
    ETH_FIXTURE(eth, R"({"eth": {"beacon_ms": 50}})");
    // Marks where this run begins, so that earlier transcript entries are not mistaken for its
    // traffic.
    size_t from = eth.sim->transcript_size();
    netns_call_result r = run_in_netns(eth.net.host_ns, [] {
        // Must come before init_transport, which opens the slot under these flags.
        set_transport_flags(false, true);
        int opened = 0;
        auto start = std::chrono::steady_clock::now();
        std::string text = capture_stdout([&] { opened = init_transport("e0", 0); });
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        port_object* slot = get_transport(0);
        if (opened != 0 || slot == nullptr) return "open failed: " + text;
        // With no beacon heard, the destination falls back to six 0xFF bytes.
        bool broadcast = std::string(reinterpret_cast<const char*>(ethernet_state(*slot).dest_mac), 6) == std::string(6, '\xFF');
        // Measures that the full 2000 ms went by, although the simulator sends beacons every 50
        // ms.
        text += std::string(broadcast ? "broadcast" : "unicast") + (waited.count() >= 2000 ? " waited\n" : " early\n");
        text += identity_get();
        (void)deinit_transport();
        return text;
    });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text,
              "The destination mac address was not specified explicitly.\n"
              "The beacon frame listening for 2000 ms will be used to resolve the destination mac.\n"
              "Timeout reached while listening beacon frames. Broadcast mac will be used for destination.\n"
              "broadcast waited\n" +
                  std::to_string(ZEQ_RESULT_EXCHANGE_ERROR) +
                  "||Timeout reached while receiving Ethernet response (500 ms elapsed) \n");
    ASSERT_TRUE(eth.sim->sync());
    for (const transcript_entry& e : eth.sim->transcript(from)) EXPECT_NE(e.kind, "request");
}

// A reply that comes after its exchange gave up waits in the capture buffer;
// the next request must not take it for its own reply.
TEST(EthernetTransportTest, AReplyThatCameTooLateIsNotTakenByTheNextRequest) {
    // The reply is delayed by 700 ms and the exchange gives up after 500 ms, so it arrives late by
    // design. Beacons are off because the port name carries the address.
    ETH_FIXTURE(eth, R"({"chips": [ { "name": "local", "identity": "C011510600000006",
                                      "leaves": [ { "address": "0x00000104", "value": "0011223344" } ] } ],
                         "faults": [ { "kind": "delay", "leaf": "0x00000104", "ms": 700 } ],
                         "eth": {"beacon_ms": 0}})");
    // The address after the hyphen makes the destination explicit, so opening needs no beacon.
    const std::string port = "e0-" + eth.chip_mac();
    netns_call_result r = run_in_netns(eth.net.host_ns, [&] {
        std::string text = capture_stdout([&] { (void)init_transport(port.c_str(), 0); });
        if (get_transport(0) == nullptr) return "open failed: " + text;
        // Taken before the read, so the first response found after it is the late one.
        size_t from = eth.sim->transcript_size();
        text += leaf_read(0x00000104, 5);
        // The simulator sends the reply 200 ms after the time-out.
        for (int waited = 0; waited < 10000; waited += 10) {
            bool sent = false;
            for (const transcript_entry& e : eth.sim->transcript(from)) sent = sent || e.kind == "response";
            if (sent) break;
            // Polls every 10 ms for up to about ten seconds, so a slow host delays the test
            // instead of breaking it.
            usleep(10 * 1000);
        }
        // The transcript already shows the reply as sent; this pause lets the frame reach the
        // capture buffer, without which the next request could run before it and prove nothing.
        usleep(20 * 1000);
        // The late reply carries 0011223344 and this leaf eight other bytes, so taking the wrong
        // one is visible in the text.
        text += identity_get();
        (void)deinit_transport();
        return text;
    });
    ASSERT_TRUE(r.ok) << r.error;
    // The newline after the time-out message belongs to the printed text of the first read; the
    // second read follows directly.
    EXPECT_EQ(r.text, std::to_string(ZEQ_RESULT_EXCHANGE_ERROR) +
                          "||Timeout reached while receiving Ethernet response (500 ms elapsed) \n"
                          "0|C011510600000006|");
}

}  // namespace
