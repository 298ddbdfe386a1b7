/*
 * Decodes 8-byte firmware identities and checks both the resulting fields and the printed line. A
 * table row supplies the raw bytes; decoded() copies them into an fw_identity and decodes it in
 * place, and line_of() formats the result. The remaining tests cover the enumerator names, a
 * family value the decoder is not asked to produce, and a buffer too short for the line.
 */
#include "protocol/fw_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The raw bytes have to be in place before decode_fw_identity runs, since it reads them from the
// same object it fills. Taking a reference to an array of exactly 8 bytes also lets a caller pass
// a braced list.
fw_identity decoded(const uint8_t (&raw)[8]) {
    fw_identity id{};
    memcpy(id.raw, raw, sizeof id.raw);
    decode_fw_identity(id);
    return id;
}

// Builds the string from the returned count, so a wrong count shows up as a wrong line.
std::string line_of(const fw_identity& id) {
    char out[96];
    size_t n = format_fw_identity(id, out, sizeof out);
    return std::string(out, n);
}

// Raw bytes, the fields expected from them, and the full line including its newline.
struct identity_case {
    uint8_t raw[8];
    int32_t family;
    int major, minor, build;
    int32_t side;
    uint8_t wait_state;
    const char* line;
};

// The version numbers straddle the bytes, with b0 as the first. For C0 11 51 the major is the low
// half of b0 and the high half of b1, 0x01 = 1; the minor is 0x15 = 21; the low half of b2 gives
// build 1. When bit 1 of b3 is set, b6 extends two values: 1A puts 1 above family code C, giving
// code 0x1C, and A above build 1, giving 0xA1 = 161.
const identity_case CASES[] = {
    // The five reference identities.
    {{0xC0, 0x11, 0x51, 0x06, 0x00, 0x00, 0x00, 0x06}, ZEQ_CHIP_FAMILY_QP52, 1, 21, 1, ZEQ_CHIP_SIDE_NONE, 0,
     "QP52 1.21.1  [C011510600000006]\n"},
    {{0xC0, 0x11, 0x51, 0x06, 0x00, 0x00, 0x1A, 0x06}, ZEQ_CHIP_FAMILY_QP7500, 1, 21, 161, ZEQ_CHIP_SIDE_NONE, 0,
     "QP7500 1.21.161  [C011510600001A06]\n"},
    {{0x40, 0x12, 0x30, 0x10, 0x00, 0x00, 0x00, 0x00}, ZEQ_CHIP_FAMILY_QN41, 1, 35, 0, ZEQ_CHIP_SIDE_TX, 0,
     "QN41 1.35.0 TX [4012301000000000]\n"},
    {{0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x00, 0x00}, ZEQ_CHIP_FAMILY_BRESKA, 35, 69, 6, ZEQ_CHIP_SIDE_RX, 0,
     "Unknown 35.69.6  [1234567800000000]\n"},
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, ZEQ_CHIP_FAMILY_NONE, 0, 0, 0, ZEQ_CHIP_SIDE_RX, 0,
     "Unknown 0.0.0  [0000000000000000]\n"},
    // Code 8 is no family; b3 is still decoded for the side.
    {{0x80, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01}, ZEQ_CHIP_FAMILY_NONE, 0, 0, 0, ZEQ_CHIP_SIDE_TX, 0,
     "Unknown 0.0.0  [8000001000000001]\n"},
    // A QP52 with b3 bits 6-4 = 001 still has no side; b7 bit 0 is the wait state.
    {{0xC0, 0x11, 0x50, 0x10, 0x00, 0x00, 0x00, 0x01}, ZEQ_CHIP_FAMILY_QP52, 1, 21, 0, ZEQ_CHIP_SIDE_NONE, 1,
     "QP52 1.21.0  [C011501000000001]\n"},
    // QN41 receiver; wait state is never reported by the older families.
    {{0x50, 0x12, 0x30, 0x20, 0x00, 0x00, 0x00, 0x01}, ZEQ_CHIP_FAMILY_QN41, 1, 35, 0, ZEQ_CHIP_SIDE_RX, 0,
     "QN41 1.35.0 RX [5012302000000001]\n"},
    // Extension to code 32, QN8600, version numbers at their maxima.
    {{0x0F, 0xFF, 0xFF, 0x02, 0xAA, 0xBB, 0x2F, 0xFF}, ZEQ_CHIP_FAMILY_QN8600, 255, 255, 255, ZEQ_CHIP_SIDE_NONE, 1,
     "QN8600 255.255.255  [0FFFFF02AABB2FFF]\n"},
    // Without the extension bit, b6 is ignored.
    {{0xD0, 0x10, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00}, ZEQ_CHIP_FAMILY_QN63, 1, 0, 0, ZEQ_CHIP_SIDE_NONE, 0,
     "QN63 1.0.0  [D01000000000F000]\n"},
    {{0x40, 0x00, 0x00, 0x02, 0x00, 0x00, 0x10, 0x00}, ZEQ_CHIP_FAMILY_QP7400, 0, 0, 0, ZEQ_CHIP_SIDE_NONE, 0,
     "QP7400 0.0.0  [4000000200001000]\n"},
};

TEST(FwIdentity, DecodesAndFormatsTable) {
    for (const identity_case& c : CASES) {
        SCOPED_TRACE(c.line);
        fw_identity id = decoded(c.raw);
        EXPECT_EQ(id.family, c.family);
        EXPECT_EQ(id.major, c.major);
        EXPECT_EQ(id.minor, c.minor);
        EXPECT_EQ(id.build, c.build);
        EXPECT_EQ(id.side, c.side);
        EXPECT_EQ(id.wait_state, c.wait_state);
        // Decoding must leave the raw bytes alone, because the formatted line prints them.
        EXPECT_EQ(memcmp(id.raw, c.raw, 8), 0);
        // The side has its own place between version and bracket; when none is printed, two spaces
        // remain.
        EXPECT_EQ(line_of(id), c.line);
    }
}

TEST(FwIdentity, EnumNames) {
    EXPECT_STREQ(chip_family_name(ZEQ_CHIP_FAMILY_NONE), "ZEQ_CHIP_FAMILY_NONE");
    EXPECT_STREQ(chip_family_name(ZEQ_CHIP_FAMILY_BRESKA), "ZEQ_CHIP_FAMILY_BRESKA");
    EXPECT_STREQ(chip_family_name(ZEQ_CHIP_FAMILY_QN41), "ZEQ_CHIP_FAMILY_QN41");
    EXPECT_STREQ(chip_family_name(ZEQ_CHIP_FAMILY_QP52), "ZEQ_CHIP_FAMILY_QP52");
    EXPECT_STREQ(chip_family_name(ZEQ_CHIP_FAMILY_QN63), "ZEQ_CHIP_FAMILY_QN63");
    EXPECT_STREQ(chip_family_name(ZEQ_CHIP_FAMILY_QP7400), "ZEQ_CHIP_FAMILY_QP7400");
    EXPECT_STREQ(chip_family_name(ZEQ_CHIP_FAMILY_QP7500), "ZEQ_CHIP_FAMILY_QP7500");
    EXPECT_STREQ(chip_family_name(ZEQ_CHIP_FAMILY_QN8600), "ZEQ_CHIP_FAMILY_QN8600");
    // Values without an enumerator, negative ones included, get a fixed text and not a null
    // pointer.
    EXPECT_STREQ(chip_family_name(8), "<unknown enum value>");
    EXPECT_STREQ(chip_family_name(-1), "<unknown enum value>");
    EXPECT_STREQ(chip_side_name(ZEQ_CHIP_SIDE_TX), "ZEQ_CHIP_SIDE_TX");
    EXPECT_STREQ(chip_side_name(ZEQ_CHIP_SIDE_RX), "ZEQ_CHIP_SIDE_RX");
    EXPECT_STREQ(chip_side_name(ZEQ_CHIP_SIDE_NONE), "ZEQ_CHIP_SIDE_NONE");
    EXPECT_STREQ(chip_side_name(3), "<unknown enum value>");
    EXPECT_STREQ(chip_side_name(-1), "<unknown enum value>");
}

// A family value outside the enumeration prints as "Unknown" with no side.
TEST(FwIdentity, OutOfRangeFamilyPrintsUnknown) {
    fw_identity id{};
    id.family = 99;
    // Set on purpose: the side is left out because of the family, not because it is missing.
    id.side = ZEQ_CHIP_SIDE_TX;
    EXPECT_EQ(line_of(id), "Unknown 0.0.0  [0000000000000000]\n");
}

// The line is cut to the buffer, never overrun.
TEST(FwIdentity, FormatRespectsCapacity) {
    fw_identity id = decoded({0xC0, 0x11, 0x51, 0x06, 0x00, 0x00, 0x00, 0x06});
    char out[8];
    memset(out, 'x', sizeof out);
    // A capacity of 5 leaves room for four characters and the terminator, and the returned count
    // excludes the terminator.
    size_t n = format_fw_identity(id, out, 5);
    EXPECT_EQ(n, 4u);
    // The explicit length of 5 makes the comparison include the terminating zero.
    EXPECT_EQ(std::string(out, 5), std::string("QP52\0", 5));
    EXPECT_EQ(out[5], 'x');
}

}  // namespace
