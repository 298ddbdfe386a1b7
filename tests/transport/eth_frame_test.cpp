// Reading received Ethernet frames: which frames count, what they deliver, and
// which replies are taken, on frames built byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/eth_frame.h"
#include "transport/ethernet.h"

namespace {

const std::vector<uint8_t> LOCAL = {0x0A, 0, 0, 0, 0, 0x01};
const std::vector<uint8_t> CHIP = {0x0B, 0, 0, 0, 0, 0x02};
const std::vector<uint8_t> OTHER = {0x0C, 0, 0, 0, 0, 0x03};
const std::vector<uint8_t> BROADCAST = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Lays out destination, source, EtherType and kind, both 16-bit fields high byte first, then a
// payload that counts 0, 1, 2 and wraps after 255. The headers take 16 bytes, so 1498 payload
// bytes make a 1514-byte frame.
std::vector<uint8_t> frame(const std::vector<uint8_t>& to, const std::vector<uint8_t>& from, uint16_t ethertype,
                           uint16_t kind, size_t payload_bytes) {
    std::vector<uint8_t> f = to;
    f.insert(f.end(), from.begin(), from.end());
    f.push_back(static_cast<uint8_t>(ethertype >> 8));
    f.push_back(static_cast<uint8_t>(ethertype));
    f.push_back(static_cast<uint8_t>(kind >> 8));
    f.push_back(static_cast<uint8_t>(kind));
    for (size_t i = 0; i < payload_bytes; ++i) f.push_back(static_cast<uint8_t>(i));
    return f;
}

TEST(EthFrameTest, FramesAreClassifiedAndDeliverOnlyToThisHost) {
    struct row {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t kind;
        // Bytes expected in the caller's buffer, not bytes in the frame: a reply to another host
        // keeps its kind but delivers 0 of its 40.
        size_t payload_length;
        // Judged apart from the kind: the 1600-byte frame of another EtherType is flagged too. An
        // oversized reply is still delivered, cut to 1498 bytes, which is 1514 less the 16 header
        // bytes.
        bool oversized;
    };
    // A frame without payload is 16 bytes, so cutting it to 14 keeps the EtherType and loses the
    // kind, and cutting it to 15 leaves the kind's high byte alone.
    std::vector<uint8_t> fourteen = frame(LOCAL, CHIP, ETH_TYPE_ZEQ, ETH_KIND_ZEQ, 0);
    fourteen.resize(14);
    std::vector<uint8_t> fifteen = frame(LOCAL, CHIP, ETH_TYPE_ZEQ, ETH_KIND_ZEQ, 0);
    fifteen.resize(15);
    const row rows[] = {
        {"13 bytes", std::vector<uint8_t>(13, 0xFF), ETH_KIND_NONE, 0, false},
        {"14 bytes: no kind", fourteen, ETH_KIND_NONE, 0, false},
        {"15 bytes: half a kind", fifteen, ETH_KIND_NONE, 0, false},
        {"16 bytes", frame(LOCAL, CHIP, ETH_TYPE_ZEQ, ETH_KIND_ZEQ, 0), ETH_KIND_ZEQ, 0, false},
        {"reply to this host", frame(LOCAL, CHIP, ETH_TYPE_ZEQ, ETH_KIND_ZEQ, 40), ETH_KIND_ZEQ, 40, false},
        {"reply to broadcast", frame(BROADCAST, CHIP, ETH_TYPE_ZEQ, ETH_KIND_ZEQ, 40), ETH_KIND_ZEQ, 40, false},
        {"reply to another host", frame(OTHER, CHIP, ETH_TYPE_ZEQ, ETH_KIND_ZEQ, 40), ETH_KIND_ZEQ, 0, false},
        {"this host's own frame", frame(CHIP, LOCAL, ETH_TYPE_ZEQ, ETH_KIND_ZEQ, 40), ETH_KIND_NONE, 0, false},
        {"another EtherType", frame(LOCAL, CHIP, 0x0800, ETH_KIND_ZEQ, 40), ETH_KIND_NONE, 0, false},
        {"beacon", frame(BROADCAST, CHIP, ETH_TYPE_ZEQ, ETH_KIND_BEACON, 0), ETH_KIND_BEACON, 0, false},
        {"1514 bytes", frame(LOCAL, CHIP, ETH_TYPE_ZEQ, ETH_KIND_ZEQ, 1498), ETH_KIND_ZEQ, 1498, false},
        {"1600 bytes", frame(LOCAL, CHIP, ETH_TYPE_ZEQ, ETH_KIND_ZEQ, 1584), ETH_KIND_ZEQ, 1498, true},
        {"1600 bytes of another EtherType", frame(LOCAL, CHIP, 0x86DD, 0, 1584), ETH_KIND_NONE, 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The buffer is larger than the longest payload, so the cut to 1498 has to come from the
        // frame limit and not from the capacity.
        std::vector<uint8_t> payload(4096, 0xEE);
        eth_frame_view view = eth_read_frame(r.bytes.data(), r.bytes.size(), LOCAL.data(), payload.data(), 4096);
        EXPECT_EQ(view.kind, r.kind);
        EXPECT_EQ(view.payload_length, r.payload_length);
        EXPECT_EQ(view.oversized, r.oversized);
        for (size_t i = 0; i < r.payload_length; ++i) ASSERT_EQ(payload[i], static_cast<uint8_t>(i));
        // The byte after the payload must keep its fill. Had the 1600-byte frame been copied
        // whole, byte 1498 would hold 0xDA (1498 mod 256) instead.
        EXPECT_EQ(payload[r.payload_length], 0xEE);
        if (r.kind != ETH_KIND_NONE) {
            EXPECT_EQ(std::vector<uint8_t>(view.source, view.source + 6), CHIP);
        }
    }
}

TEST(EthFrameTest, PayloadNeverExceedsTheBuffer) {
    std::vector<uint8_t> f = frame(LOCAL, CHIP, ETH_TYPE_ZEQ, ETH_KIND_ZEQ, 100);
    // One byte more than the capacity passed below: index 10 is a guard that would become 0x0A if
    // the copy ran one byte too far.
    std::vector<uint8_t> payload(11, 0xEE);
    eth_frame_view view = eth_read_frame(f.data(), f.size(), LOCAL.data(), payload.data(), 10);
    EXPECT_EQ(view.payload_length, 10u);
    EXPECT_EQ(payload[10], 0xEE);
    // A null buffer goes with capacity 0, and the frame is then read without delivering anything.
    EXPECT_EQ(eth_read_frame(f.data(), f.size(), LOCAL.data(), nullptr, 0).payload_length, 0u);
}

// Takes two hex digits per byte. An odd last digit is ignored, and std::stoul throws on a pair
// that does not start with a number.
std::vector<uint8_t> bytes_of(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(EthFrameTest, ReplyLengthComesFromAHeaderThatFitsTheDeliveredBytes) {
    // A 36-byte reply frame (length word 0x0241), then padding.
    std::vector<uint8_t> payload = bytes_of("7E000000000000000006024100FFFF00000000140001030000080064C011510600000006");
    ASSERT_EQ(payload.size(), 36u);
    // The padding makes the delivered count differ from the frame length, so a result of 36 for
    // 100 bytes must come from the header.
    payload.resize(100, 0x55);
    struct row {
        size_t delivered;
        bool taken;
    } rows[] = {{100, true}, {36, true}, {35, false}, {16, false}, {15, false}, {0, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.delivered);
        uint64_t length = 0;
        EXPECT_EQ(eth_reply_length(payload.data(), r.delivered, length), r.taken);
        if (r.taken) {
            EXPECT_EQ(length, 36u);
        }
    }
    // All 36 bytes are there, but a changed first byte is enough to have the reply refused.
    payload[0] = 0x7F;
    uint64_t length = 0;
    EXPECT_FALSE(eth_reply_length(payload.data(), 36, length));
}

}  // namespace
