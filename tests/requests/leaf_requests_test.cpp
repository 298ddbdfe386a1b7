#include "requests/leaf_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "requests/fw_identity_read.h"
#include "support/hex_bytes.h"
#include "protocol/result_codes.h"
#include "support/stdout_capture.h"
#include "transport/transport_table.h"

namespace {

// A transport whose exchange answers from a script: the reply bytes it
// stores, the length it reports and its status. It records what it was sent
// and whether the slot's lock was held around it.
struct scripted_exchange {
    std::vector<uint8_t> reply;
    int status = 0;
    bool claim_length = false;  // report `claimed` instead of the reply's size
    uint64_t claimed = 0;
    int calls = 0;
    std::vector<uint8_t> seen_request;
    bool lock_held = false;
};
// Global because the exchange operation is a plain function that receives only the slot and the
// buffers. The fixture replaces it with a fresh one before each of its tests, so scripted failures
// and counts do not carry over.
scripted_exchange g_script;

// Whether some thread holds `lock`, asked from a thread of its own: a thread
// may not try a mutex that it might hold itself.
bool held(slot_mutex& lock) {
    bool taken = false;
    std::thread probe([&] {
        taken = lock.try_lock();
        if (taken) {
            lock.unlock();
        }
    });
    // The join must come before the read of `taken`: it orders the probe's write before this
    // thread's read. If the probe got the lock it has already released it, so asking leaves the
    // mutex as it was.
    probe.join();
    return !taken;
}

int scripted_exchange_op(port_object& slot, const uint8_t* request, uint32_t request_length, uint8_t* reply,
                         size_t reply_capacity, uint64_t& reply_length) {
    ++g_script.calls;
    g_script.seen_request.assign(request, request + request_length);
    g_script.lock_held = slot.lock.has_value() && held(*slot.lock);
    if (g_script.status != 0) {
        return g_script.status;
    }
    const size_t n = g_script.reply.size() < reply_capacity ? g_script.reply.size() : reply_capacity;
    if (n > 0) {
        std::memcpy(reply, g_script.reply.data(), n);
    }
    reply_length = g_script.claim_length ? g_script.claimed : n;
    return 0;
}
int scripted_close(port_object& slot) {
    slot.is_open = 0;
    return 0;
}
constexpr transport_ops scripted_ops{.close = scripted_close, .exchange = scripted_exchange_op};

constexpr uint32_t SCRIPTED_DEVIDX = 0x0004;

// The port the scripted exchange runs on.
port_object& test_port() {
    static port_object port{};
    return port;
}

// Puts one scripted slot in use as the current transport for a test.
class LeafRequests : public testing::Test {
protected:
    void SetUp() override {
        g_script = scripted_exchange{};
        port_object& slot = test_port();
        init_port(slot, port_flags{}, console_out{});
        slot.ops = &scripted_ops;
        slot.devIdx = SCRIPTED_DEVIDX;
        slot.is_open = 1;
        slot.in_use = 1;
        slot.timeout_ms = TRANSPORT_DEFAULT_TIMEOUT_MS;
        slot.lock.emplace();
    }
    void TearDown() override {
        port_object& slot = test_port();
        slot.in_use = 0;
        slot.is_open = 0;
        slot.ops = nullptr;
        slot.lock.reset();
    }
    void reply_with(const std::string& hex) { g_script.reply = hex_bytes(hex); }
};

// The fields not set stay zero. The 0xFFFF shows up as the FFFF in the expected request frames.
dest_address default_dest() {
    dest_address dest{};
    dest.subsystem_id = 0xFFFF;
    return dest;
}

const std::string HEAD = "7E 000000000000 0000 06 0241 00 FFFF";  // the 15 bytes before the result byte
// Result, data length, status and data are set independently, so a row can make them disagree. The
// rest is fixed: the length word 0241 holds 0x24 = 36 bytes and the body length 0014 is 20, both
// right only for 8 data bytes. Rows with other sizes keep them, so their results turn on the
// stated data length and the bytes present.
std::string reply_hex(const std::string& result, const std::string& data_length, const std::string& status,
                      const std::string& data) {
    return HEAD + " " + result + " 0000 0014 00010300 " + data_length + " " + status + " " + data;
}
const std::string IDENTITY = "C011510600000006";

struct get_case {
    const char* name;
    std::string reply;
    int32_t result;
    uint16_t value_length;  // when the value is handed back
    std::string value;
};

TEST_F(LeafRequests, GetResultsAndValues) {
    const get_case cases[] = {
        {"success", reply_hex("00", "0008", "0064", IDENTITY), 0, 8, IDENTITY},
        {"host interface status 98", reply_hex("00", "0008", "0062", IDENTITY), 0x10062, 8, IDENTITY},
        {"host interface status 5", reply_hex("00", "0000", "0005", ""), 0x10005, 0, ""},
        {"frame error 3 whatever the status", reply_hex("03", "0008", "0064", IDENTITY), 3, 8, IDENTITY},
        {"frame error 1", reply_hex("01", "0000", "0063", ""), 1, 0, ""},
        {"reply without data", reply_hex("00", "0008", "0064", ""), 0, 0, ""},
        {"checksum byte", "7E 000000000000 0000 07 0251 00 FFFF 00 0000 0014 00010300 0008 0064 " + IDENTITY + " 99",
         0, 8, IDENTITY},
        {"reply to another leaf and type", HEAD + " 00 0001 0014 12345678 0002 0064 ABCD", 0, 2, "ABCD"},
        {"one data byte missing", reply_hex("00", "0008", "0064", "C0115106000000"), -16, 0, ""},
        {"one byte left over", reply_hex("00", "0008", "0064", IDENTITY + "00"), -16, 0, ""},
        {"bad start byte", "7F" + reply_hex("00", "0008", "0064", IDENTITY).substr(2), -16, 0, ""},
        {"ten bytes", "7E 000000000000 0000 06", -16, 0, ""},
        {"empty reply", "", -16, 0, ""},
    };
    for (const get_case& c : cases) {
        SCOPED_TRACE(c.name);
        reply_with(c.reply);
        uint8_t value[ZEQ_MAX_DATA_SIZE];
        std::memset(value, 0xEE, sizeof value);
        uint16_t value_length = 0xBEEF;
        int32_t result = 0;
        const std::string out = capture_stdout([&] {
            result = leaf_get(test_port(), default_dest(), 0x00000104, 255, value, sizeof value, value_length);
        });
        EXPECT_EQ(out, "") << "leaf requests print nothing";
        EXPECT_EQ(result, c.result);
        if (c.result == -16) {
            EXPECT_EQ(value_length, 0xBEEF) << "no value handed back";
        } else {
            EXPECT_EQ(value_length, c.value_length);
            EXPECT_EQ(hex_text(value, value_length), c.value);
            EXPECT_EQ(value[value_length], 0xEE) << "nothing copied beyond the reply's data";
        }
    }
}

TEST_F(LeafRequests, GetSendsTheWorkedFrameUnderTheLock) {
    reply_with(reply_hex("00", "0008", "0064", IDENTITY));
    uint8_t value[ZEQ_MAX_DATA_SIZE];
    uint16_t value_length = 0;
    ASSERT_EQ(leaf_get(test_port(), default_dest(), 0x00000104, 255, value, sizeof value, value_length), 0);
    EXPECT_EQ(hex_text(g_script.seen_request.data(), g_script.seen_request.size()),
              "7E0000000000000000040" "1C100FFFF000000000C0000010400FF0000");
    EXPECT_TRUE(g_script.lock_held);
    EXPECT_FALSE(held(*test_port().lock)) << "released after the exchange";
}

TEST_F(LeafRequests, FailedExchangeReleasesTheLock) {
    g_script.status = 2;
    uint8_t value[ZEQ_MAX_DATA_SIZE];
    uint16_t value_length = 7;
    EXPECT_EQ(leaf_get(test_port(), default_dest(), 0x104, 8, value, sizeof value, value_length), -15);
    EXPECT_EQ(value_length, 7);
    EXPECT_TRUE(g_script.lock_held);
    EXPECT_FALSE(held(*test_port().lock));
}

// The caller's buffer bounds every copy.
TEST_F(LeafRequests, MoreDataThanTheCallersBuffer) {
    reply_with(reply_hex("00", "0008", "0064", IDENTITY));
    uint8_t value[8];
    std::memset(value, 0xEE, sizeof value);
    uint16_t value_length = 0;
    uint8_t small[7];
    EXPECT_EQ(leaf_get(test_port(), default_dest(), 0x104, 6, small, sizeof small, value_length), -16);
    EXPECT_EQ(leaf_get(test_port(), default_dest(), 0x104, 6, value, sizeof value, value_length), 0);
    EXPECT_EQ(value_length, 8);
    int32_t length = 0;
    EXPECT_EQ(leaf_get_params(test_port(), default_dest(), 0x104, 6, 0, nullptr, length, small, sizeof small), -16);
    uint8_t request[ZEQ_FRAME_BUFFER_SIZE], reply[ZEQ_FRAME_BUFFER_SIZE];
    uint64_t request_length = 0, reply_length = 0;
    EXPECT_EQ(leaf_set(test_port(), default_dest(), 0x104, 0, nullptr, &length, small, sizeof small, request, request_length,
                       reply, reply_length),
              -16);
}

TEST_F(LeafRequests, ReplyLengthBeyondTheBuffer) {
    reply_with(reply_hex("00", "0008", "0064", IDENTITY));
    g_script.claim_length = true;
    g_script.claimed = ZEQ_FRAME_BUFFER_SIZE + 1;
    uint8_t value[ZEQ_MAX_DATA_SIZE];
    uint16_t value_length = 0;
    EXPECT_EQ(leaf_get(test_port(), default_dest(), 0x104, 8, value, sizeof value, value_length), -16);
}

TEST_F(LeafRequests, GetParamsSendsTheParameters) {
    reply_with(reply_hex("00", "0003", "0064", "010203"));
    const uint8_t params[] = {0x00, 0x25};
    uint8_t value[ZEQ_MAX_DATA_SIZE];
    int32_t value_length = 0;
    ASSERT_EQ(leaf_get_params(test_port(), default_dest(), 0x0003000A, 3, 2, params, value_length, value, sizeof value), 0);
    EXPECT_EQ(hex_text(g_script.seen_request.data(), g_script.seen_request.size()),
              "7E000000000000000004020100FFFF0000020010" "0003000A0003000000020025");
    EXPECT_EQ(value_length, 3);
    EXPECT_EQ(hex_text(value, 3), "010203");
}

TEST_F(LeafRequests, SetWithAndWithoutReplyValue) {
    const uint8_t data[] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    uint8_t request[ZEQ_FRAME_BUFFER_SIZE], reply[ZEQ_FRAME_BUFFER_SIZE];
    uint64_t request_length = 0, reply_length = 0;

    reply_with(reply_hex("00", "0002", "0063", "1234"));
    EXPECT_EQ(leaf_set(test_port(), default_dest(), 0x104, 6, data, nullptr, nullptr, 0, request, request_length, reply,
                       reply_length),
              0x10063);
    EXPECT_EQ(request_length, 34u);
    EXPECT_EQ(hex_text(request, 34), "7E000000000000000004022100FFFF0000010012" "0000010400060000AABBCCDDEEFF");
    EXPECT_EQ(reply_length, 30u);

    int32_t length = -1;
    uint8_t value[ZEQ_MAX_DATA_SIZE];
    EXPECT_EQ(leaf_set(test_port(), default_dest(), 0x104, 6, data, &length, value, sizeof value, request, request_length,
                       reply, reply_length),
              0x10063);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(hex_text(value, 2), "1234");

    // One buffer for both directions.
    reply_with(reply_hex("00", "0000", "0064", ""));
    EXPECT_EQ(leaf_set(test_port(), default_dest(), 0x104, 6, data, &length, value, sizeof value, request, request_length,
                       request, reply_length),
              0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(reply_length, 28u);
}

TEST_F(LeafRequests, GetExactCopiesTheRequestedSize) {
    uint8_t request[ZEQ_FRAME_BUFFER_SIZE], reply[ZEQ_FRAME_BUFFER_SIZE];
    uint64_t request_length = 0, reply_length = 0;
    uint8_t value[16];
    std::memset(value, 0xEE, sizeof value);

    reply_with(reply_hex("00", "0008", "0064", IDENTITY));
    EXPECT_EQ(leaf_get_exact(test_port(), default_dest(), 0x00010300, 8, value, request, request_length, reply, reply_length), 0);
    EXPECT_EQ(hex_text(value, 9), IDENTITY + "EE");
    EXPECT_EQ(request_length, 28u);
    EXPECT_EQ(reply_length, 36u);

    reply_with(reply_hex("00", "0002", "0064", "ABCD"));
    EXPECT_EQ(leaf_get_exact(test_port(), default_dest(), 0x00010300, 8, value, request, request_length, reply, reply_length), 0);
    EXPECT_EQ(hex_text(value, 9), "ABCD000000000000EE") << "zeros beyond the reply's data";

    g_script.calls = 0;
    static uint8_t big[ZEQ_MAX_DATA_SIZE + 1];
    EXPECT_EQ(leaf_get_exact(test_port(), default_dest(), 0x00010300, ZEQ_MAX_DATA_SIZE + 1, big, request, request_length,
                             reply, reply_length),
              -14);
    EXPECT_EQ(g_script.calls, 0);
}

TEST_F(LeafRequests, RequestsThatCannotBeBuiltAreNotSent) {
    static uint8_t data[ZEQ_MAX_DATA_SIZE];
    uint8_t request[ZEQ_FRAME_BUFFER_SIZE], reply[ZEQ_FRAME_BUFFER_SIZE];
    uint64_t request_length = 77, reply_length = 0;
    uint8_t value[ZEQ_MAX_DATA_SIZE];
    int32_t length = 0;
    EXPECT_EQ(leaf_set(test_port(), default_dest(), 0x104, ZEQ_MAX_DATA_SIZE, data, nullptr, nullptr, 0, request,
                       request_length, reply, reply_length),
              -14);
    EXPECT_EQ(request_length, 77u);
    EXPECT_EQ(leaf_get_params(test_port(), default_dest(), 0x104, 3, 4066, data, length, value, sizeof value), -14);
    EXPECT_EQ(g_script.calls, 0);
}

TEST(LeafRequestsWithoutTransport, EveryOperationGivesExchangeError) {
    port_object closed{};
    uint8_t value[ZEQ_MAX_DATA_SIZE];
    uint8_t request[ZEQ_FRAME_BUFFER_SIZE], reply[ZEQ_FRAME_BUFFER_SIZE];
    uint64_t request_length = 0, reply_length = 0;
    uint16_t value_length = 0;
    int32_t length = 0;
    const uint8_t data[] = {1, 2};
    const std::string out = capture_stdout([&] {
        EXPECT_EQ(leaf_get(closed, default_dest(), 0x104, 8, value, sizeof value, value_length), -15);
        EXPECT_EQ(leaf_get_params(closed, default_dest(), 0x104, 8, 2, data, length, value, sizeof value), -15);
        EXPECT_EQ(leaf_set(closed, default_dest(), 0x104, 2, data, nullptr, nullptr, 0, request, request_length, reply,
                           reply_length),
                  -15);
        EXPECT_EQ(request_length, 30u) << "the request was built";
        EXPECT_EQ(leaf_get_exact(closed, default_dest(), 0x104, 8, value, request, request_length, reply, reply_length),
                  -15);
    });
    EXPECT_EQ(out, "");
}

TEST_F(LeafRequests, ReadFwIdentity) {
    fw_identity identity{};
    reply_with(reply_hex("00", "0008", "0064", IDENTITY));
    ASSERT_EQ(read_fw_identity(test_port(), default_dest(), identity), 0);
    EXPECT_EQ(hex_text(identity.raw, 8), IDENTITY);
    EXPECT_EQ(identity.family, ZEQ_CHIP_FAMILY_QP52);
    EXPECT_EQ(identity.major, 1);
    EXPECT_EQ(identity.minor, 21);
    EXPECT_EQ(identity.build, 1);
    EXPECT_EQ(hex_text(g_script.seen_request.data(), g_script.seen_request.size()),
              "7E000000000000000004" "01C100FFFF000000000C" "0001030000080000");

    fw_identity kept = identity;
    reply_with(reply_hex("00", "0008", "0063", "4012301000000000"));
    EXPECT_EQ(read_fw_identity(test_port(), default_dest(), identity), 2);
    EXPECT_EQ(std::memcmp(&kept, &identity, sizeof kept), 0) << "unchanged on failure";
    g_script.status = 2;
    EXPECT_EQ(read_fw_identity(test_port(), default_dest(), identity), 2);
}

}  // namespace
