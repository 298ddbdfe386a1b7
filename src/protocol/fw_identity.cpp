#include "protocol/fw_identity.h"

#include <cstddef>
#include <cstdio>

#include "common/console.h"

namespace {

constexpr const char* UNKNOWN_ENUM_VALUE = "<unknown enum value>";

struct family_info {
    const char* name;        // enumerator name
    const char* short_name;  // as shown in the identity line
};

constexpr family_info FAMILIES[] = {
    {"ZEQ_CHIP_FAMILY_NONE", "Unknown"},
    {"ZEQ_CHIP_FAMILY_BRESKA", "Unknown"},
    {"ZEQ_CHIP_FAMILY_QN41", "QN41"},
    {"ZEQ_CHIP_FAMILY_QP52", "QP52"},
    {"ZEQ_CHIP_FAMILY_QN63", "QN63"},
    {"ZEQ_CHIP_FAMILY_QP7400", "QP7400"},
    {"ZEQ_CHIP_FAMILY_QP7500", "QP7500"},
    {"ZEQ_CHIP_FAMILY_QN8600", "QN8600"},
};
// Catches a missing or extra row, but not rows in the wrong order.
static_assert(sizeof FAMILIES / sizeof FAMILIES[0] == ZEQ_CHIP_FAMILY_COUNT);

constexpr const char* SIDES[] = {"ZEQ_CHIP_SIDE_TX", "ZEQ_CHIP_SIDE_RX", "ZEQ_CHIP_SIDE_NONE"};
static_assert(sizeof SIDES / sizeof SIDES[0] == ZEQ_CHIP_SIDE_COUNT);

// Family from the family code (high nibble of b0, extended by b6).
int32_t family_from_code(uint32_t code) {
    // Codes above 15 need the extension in b6: 20 is 0x14, low nibble 4 from b0 and 0x10 from b6.
    switch (code) {
        case 1: case 2: case 3: return ZEQ_CHIP_FAMILY_BRESKA;
        case 4: case 5: case 6: case 7: return ZEQ_CHIP_FAMILY_QN41;
        case 12: return ZEQ_CHIP_FAMILY_QP52;
        case 13: return ZEQ_CHIP_FAMILY_QN63;
        case 20: return ZEQ_CHIP_FAMILY_QP7400;
        case 28: return ZEQ_CHIP_FAMILY_QP7500;
        case 32: return ZEQ_CHIP_FAMILY_QN8600;
        default: return ZEQ_CHIP_FAMILY_NONE;
    }
}

}  // namespace

void decode_fw_identity(fw_identity& identity) {
    const uint8_t* b = identity.raw;
    uint32_t code = b[0] >> 4;
    // Each version number straddles two bytes. Bytes 41 23 45 give code 4, major 0x12 (18), minor
    // 0x34 (52) and build 5.
    identity.major = static_cast<uint8_t>(((b[0] & 0x0F) << 4) | (b[1] >> 4));
    identity.minor = static_cast<uint8_t>(((b[1] & 0x0F) << 4) | (b[2] >> 4));
    identity.build = static_cast<uint8_t>(b[2] & 0x0F);
    if (b[3] & 0x02) {  // the identity has an extension in b6
        // The high bits of build come from the low nibble of b6, those of the code from its high
        // nibble. With b6 = 0x12, build 5 becomes 0x25 (37) and code 4 becomes 0x14 (20), a
        // QP7400.
        identity.build = static_cast<uint8_t>(((b[6] & 0x0F) << 4) | (b[2] & 0x0F));
        code |= b[6] & 0xF0u;
    }
    identity.family = family_from_code(code);
    // Relies on enumerator order: a family added below QP52 would be given a side and no wait
    // state.
    if (identity.family >= ZEQ_CHIP_FAMILY_QP52) {
        identity.side = ZEQ_CHIP_SIDE_NONE;
        identity.wait_state = b[7] & 0x01;
    } else {
        // Bits 6-4 of b3 equal to 1 mean TX; the other seven values count as RX.
        identity.side = (b[3] & 0x70) == 0x10 ? ZEQ_CHIP_SIDE_TX : ZEQ_CHIP_SIDE_RX;
        identity.wait_state = 0;
    }
}

const char* chip_family_name(int32_t family) {
    if (family < 0 || family >= ZEQ_CHIP_FAMILY_COUNT) {
        return UNKNOWN_ENUM_VALUE;
    }
    return FAMILIES[family].name;
}

const char* chip_family_short_name(int32_t family) {
    return family >= 0 && family < ZEQ_CHIP_FAMILY_COUNT ? FAMILIES[family].short_name : "Unknown";
}

const char* chip_side_name(int32_t side) {
    if (side < 0 || side >= ZEQ_CHIP_SIDE_COUNT) {
        return UNKNOWN_ENUM_VALUE;
    }
    return SIDES[side];
}

size_t format_fw_identity(const fw_identity& identity, char* out, size_t capacity) {
    static const char digits[] = "0123456789ABCDEF";
    char raw_hex[2 * FW_IDENTITY_SIZE + 1];
    for (size_t i = 0; i < FW_IDENTITY_SIZE; ++i) {
        raw_hex[2 * i] = digits[identity.raw[i] >> 4];
        raw_hex[2 * i + 1] = digits[identity.raw[i] & 0x0F];
    }
    raw_hex[2 * FW_IDENTITY_SIZE] = '\0';

    const char* family = chip_family_short_name(identity.family);
    const char* side = "";
    if (identity.family == ZEQ_CHIP_FAMILY_QN41) {
        side = identity.side == ZEQ_CHIP_SIDE_TX ? "TX" : "RX";
    }
    if (capacity == 0) {
        return 0;
    }
    int n = snprintf(out, capacity, "%s %d.%d.%d %s [%s]\n", family, identity.major, identity.minor,
                     identity.build, side, raw_hex);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
}

void print_fw_identity(const fw_identity& identity) {
    // The longest line has 40 characters, so 96 bytes hold it uncut.
    char line[96];
    size_t length = format_fw_identity(identity, line, sizeof line);
    console_write(line, length);
}
