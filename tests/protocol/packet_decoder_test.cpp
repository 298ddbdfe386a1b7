/*
 * Feeds raw packets to decode_packet and compares its return status and everything it prints. Each
 * case goes from hex text through packet_of() into a packet_args, and the call runs inside
 * capture_stdout. Accepted packets give 0 and three lines of text; refused ones give 2 and a
 * single message. Two further tests build their packets by hand for lengths at and beyond the
 * buffer size.
 */
#include "protocol/packet_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/hex_bytes.h"
#include "support/stdout_capture.h"

namespace {

// Written without spaces because the rows cut it with substr, where two characters must always be
// one byte: 32 characters are the 16 header bytes, 56 are the first 28 bytes.
const std::string EXAMPLE = "7E000000000000000006024100FFFF00000000140001030000080064C011510600000006";
const std::string VALID_OK = "ZEQ code: 00000000 (OK)\nHostIF code: 00000064 \nValue: C011510600000006\n";
const std::string INVALID = "Invalid data \n";

struct decode_case {
    const char* name;
    std::string packet;
    int status;
    std::string output;
};

// The static packet is cleared on each call, so no bytes of an earlier, longer case remain behind
// a shorter one; the rows that print a zero area depend on this. The text must not describe more
// bytes than packet.bytes holds.
packet_args packet_of(const std::string& hex) {
    static packet_args packet;
    packet = packet_args{};
    const auto bytes = hex_bytes(hex);
    packet.length = static_cast<uint32_t>(bytes.size());
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(packet.bytes, bytes.data(), bytes.size());
    return packet;
}

// Counts bytes, not digits: zeros(8) is 16 characters.
std::string zeros(size_t pairs) { return std::string(2 * pairs, '0'); }

TEST(DecodePacket, PrintsOrRefuses) {
    // Three lengths are accepted: the 16-byte header alone, the 28 bytes up to the status, or
    // exactly 28 plus the data length, plus one with the checksum flag. At 28 bytes the value is
    // printed from the zeroed area and capped, so 0xFFFF prints 4068 bytes. A get with parameters
    // is also read as a set: its 32 bytes pass only when the stated size is 4, and the value then
    // begins with the parameter length 0002.
    const decode_case cases[] = {
        {"the reply example", EXAMPLE, 0, VALID_OK},
        {"last byte removed", EXAMPLE.substr(0, EXAMPLE.size() - 2), 2, INVALID},
        {"one byte too many", EXAMPLE + "00", 2, INVALID},
        {"checksum flag and byte", "7E000000000000000007025100FFFF00000000140001030000080064C0115106000000065A", 0,
         VALID_OK},
        {"checksum flag without byte", "7E000000000000000007024100FFFF00000000140001030000080064C011510600000006",
         2, INVALID},
        {"first 16 bytes", EXAMPLE.substr(0, 32), 0, "ZEQ code: 00000000 (OK)\nHostIF code: 00000000 \nValue: \n"},
        {"16 bytes with result 3", "7E000000000000000006024100FFFF03", 0,
         "ZEQ code: 00000003 (Invalid frame length)\nHostIF code: 00000000 \nValue: \n"},
        {"16 bytes, bad start byte", "7F000000000000000006024100FFFF00", 2, INVALID},
        {"first 28 bytes: data length 8 over a zero area", EXAMPLE.substr(0, 56), 0,
         "ZEQ code: 00000000 (OK)\nHostIF code: 00000064 \nValue: " + zeros(8) + "\n"},
        {"get request of 255 bytes", "7E 000000000000 0000 04 01C1 00 FFFF 00 0000 000C 00000104 00FF 0000", 0,
         "ZEQ code: 00000000 (OK)\nHostIF code: 00000000 \nValue: " + zeros(255) + "\n"},
        {"28 bytes asking for more than the data area",
         "7E 000000000000 0000 04 01C1 00 FFFF 00 0000 000C 00000104 FFFF 0063", 0,
         "ZEQ code: 00000000 (OK)\nHostIF code: 00000063 \nValue: " + zeros(4068) + "\n"},
        {"result byte 9 and status 99", "7E000000000000000006024100FFFF09000000140001030000080063C011510600000006",
         0, "ZEQ code: 00000009 (Unknown error code)\nHostIF code: 00000063 \nValue: C011510600000006\n"},
        {"set request read with the set layout",
         "7E 000000000000 0000 04 0221 00 FFFF 00 0001 0012 00000104 0006 0000 AABBCCDDEEFF", 0,
         "ZEQ code: 00000000 (OK)\nHostIF code: 00000000 \nValue: AABBCCDDEEFF\n"},
        {"get with parameters: size is not the length",
         "7E 000000000000 0000 04 0201 00 FFFF 00 0002 0010 0003000A 0003 0000 0002 0025", 2, INVALID},
        {"get with parameters whose size fits the length",
         "7E 000000000000 0000 04 0201 00 FFFF 00 0002 0010 0003000A 0004 0000 0002 0025", 0,
         "ZEQ code: 00000000 (OK)\nHostIF code: 00000000 \nValue: 00020025\n"},
        {"first byte 7F", "7F" + EXAMPLE.substr(2), 2, INVALID},
        {"20 bytes", EXAMPLE.substr(0, 40), 2, INVALID},
        {"15 bytes", EXAMPLE.substr(0, 30), 2, INVALID},
        {"17 bytes", EXAMPLE.substr(0, 34), 2, INVALID},
        {"27 bytes", EXAMPLE.substr(0, 54), 2, INVALID},
        {"empty", "", 2, INVALID},
    };
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.name);
        const packet_args& packet = packet_of(c.packet);
        // Neither expected status is -1, so a call that did not run cannot pass.
        int status = -1;
        const std::string out = capture_stdout([&] { status = decode_packet(packet); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out, c.output);
    }
}

// A data area filled to the last byte of the packet buffer.
TEST(DecodePacket, FullBuffer) {
    static packet_args packet;
    packet = packet_args{};
    // The length word is zero here, since 4096 does not fit its 12 bits, and the packet is still
    // accepted. The data length 0x0FE4 = 4068 plus 28 is what matches the packet length.
    const auto head = hex_bytes("7E 000000000000 0000 06 0000 00 FFFF 00 0000 0FF0 00010300 0FE4 0064");
    std::memcpy(packet.bytes, head.data(), head.size());
    std::memset(packet.bytes + 28, 0xAB, 4068);
    packet.length = 4096;
    int status = -1;
    const std::string out = capture_stdout([&] { status = decode_packet(packet); });
    EXPECT_EQ(status, 0);
    std::string value;
    for (int i = 0; i < 4068; ++i) value += "AB";
    EXPECT_EQ(out, "ZEQ code: 00000000 (OK)\nHostIF code: 00000064 \nValue: " + value + "\n");
}

// A length beyond the buffer (not produced by the front end) is refused
// without reading past the buffer.
TEST(DecodePacket, LengthBeyondTheBuffer) {
    static packet_args packet;
    packet = packet_of(EXAMPLE);
    // Only the count is changed; the bytes remain a valid reply, so the refusal can come only from
    // the length.
    packet.length = 5000;
    int status = -1;
    const std::string out = capture_stdout([&] { status = decode_packet(packet); });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, INVALID);
}

}  // namespace
