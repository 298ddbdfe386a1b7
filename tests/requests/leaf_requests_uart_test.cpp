// Leaf requests in-process through the real UART transport against the chip
// simulator: several exchanges on one open port, which a single command run
// never makes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "commands/tool_ports.h"
#include "support/hex_bytes.h"
#include "requests/leaf_requests.h"
#include "support/stdout_capture.h"
#include "support/sim_fixture.h"
#include "transport/transport_table.h"

namespace {

// The two faults sit on different leaves, so a get of 0x00000104 draws none. The late reply at 700
// ms lies beyond the 500 ms that an exchange waits.
const char SCENARIO[] = R"({
  "chips": [ { "name": "local", "identity": "C011510600000006",
               "leaves": [ { "address": "0x00000104", "value": "0011223344556677" },
                           { "address": "0x00000201", "value": "AABB" },
                           { "address": "0x00000202", "value": "CCDD" } ] } ],
  "faults": [ { "kind": "extra_response", "leaf": "0x00000201", "ms": 20 },
              { "kind": "late", "leaf": "0x00000202", "ms": 700 } ]
})";

const std::string IDENTITY_REPLY = "7E000000000000000006024100FFFF00000000140001030000080064C011510600000006";

dest_address default_dest() {
    dest_address dest{};
    dest.subsystem_id = 0xFFFF;
    return dest;
}

// One open port on the simulator for each test.
class LeafRequestsUart : public testing::Test {
protected:
    sim_fixture sim{SCENARIO};
    // Set only after init_transport succeeded. GoogleTest runs TearDown even when an ASSERT ended
    // SetUp early, so without this flag a port that was never opened would be closed.
    bool opened = false;
    void SetUp() override {
        ASSERT_TRUE(sim.ok) << sim.error;
        ASSERT_EQ(init_transport(sim.port.c_str(), 0), 0);
        opened = true;
    }
    void TearDown() override {
        if (opened) {
            EXPECT_EQ(deinit_transport(), 0);
        }
    }
    // Runs one exchange and puts what it printed to stdout in `out`, so each test can tell which
    // exchange reported a stray frame. `value` needs room for ZEQ_MAX_DATA_SIZE bytes although 8
    // are asked for.
    int32_t get(uint32_t leaf, uint16_t& length, uint8_t* value, std::string& out) {
        int32_t result = 0;
        out = capture_stdout([&] { result = leaf_get(port_for(0), default_dest(), leaf, 8, value, ZEQ_MAX_DATA_SIZE, length); });
        return result;
    }
};

TEST_F(LeafRequestsUart, UnsolicitedResponseIsReportedByTheNextExchange) {
    static uint8_t value[ZEQ_MAX_DATA_SIZE];
    uint16_t length = 0;
    std::string out;
    ASSERT_EQ(get(0x201, length, value, out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(hex_text(value, length), "AABB");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the extra response arrives meanwhile
    ASSERT_EQ(get(0x00010300, length, value, out), 0);
    // The discarded frame is printed whole in hex. Its bytes 10 and 11 are 01E1, and 0x01E1 >> 4 =
    // 30 is its length in bytes; the last two are the leaf's data, AABB.
    EXPECT_EQ(out,
              "Warning! Unexpected response has been received and discarded:"
              "7E00000000000000000601E100FFFF000000000E0000020100020064AABB\n");
    EXPECT_EQ(hex_text(value, length), "C011510600000006");
}

TEST_F(LeafRequestsUart, LateReplyIsReportedAfterTheTimeOut) {
    static uint8_t value[ZEQ_MAX_DATA_SIZE];
    uint16_t length = 0;
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(0x202, length, value, out), -15);
    // The time-out is counted on the millisecond tick: the wait may end up to
    // one tick before 500 ms of the steady clock have passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(499));
    EXPECT_EQ(out, "Timeout reached while receiving RIF response (500 ms elapsed) \n");
    // The get gave up at about 500 ms, so this sleep ends near 1100 ms, well after the reply has
    // come in.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the reply comes at 700 ms
    // The stale reply for 0x202 must not be taken as the answer to this request: it is printed,
    // and the exchange goes on to its own reply.
    ASSERT_EQ(get(0x104, length, value, out), 0);
    EXPECT_EQ(out,
              "Warning! Unexpected response has been received and discarded:"
              "7E00000000000000000601E100FFFF000000000E0000020200020064CCDD\n");
    EXPECT_EQ(hex_text(value, length), "0011223344556677");
}

TEST_F(LeafRequestsUart, ManyRequestsInARow) {
    static uint8_t value[ZEQ_MAX_DATA_SIZE];
    for (int i = 0; i < 50; ++i) {
        uint16_t length = 0;
        std::string out;
        ASSERT_EQ(get(0x104, length, value, out), 0);
        ASSERT_EQ(out, "");
        ASSERT_EQ(hex_text(value, length), "0011223344556677");
    }
    // Each test has its own simulator, so the transcript holds this test's traffic alone. Exactly
    // 50 requests means that no get was sent twice.
    const std::vector<transcript_entry> t = sim.transcript();
    size_t requests = 0;
    for (const transcript_entry& e : t) {
        if (e.dir == "in" && e.kind == "request") ++requests;
    }
    EXPECT_EQ(requests, 50u);
}

}  // namespace
