// The chip's 8-byte firmware identity: chip family, link side and firmware
// version, as read from the identity leaf or found in an image file.
#pragma once

#include <cstddef>
#include <cstdint>

// Chip families, in the order the program numbers them.
enum chip_family : int32_t {
    ZEQ_CHIP_FAMILY_NONE = 0,
    ZEQ_CHIP_FAMILY_BRESKA = 1,
    ZEQ_CHIP_FAMILY_QN41 = 2,
    ZEQ_CHIP_FAMILY_QP52 = 3,
    ZEQ_CHIP_FAMILY_QN63 = 4,
    ZEQ_CHIP_FAMILY_QP7400 = 5,
    ZEQ_CHIP_FAMILY_QP7500 = 6,
    ZEQ_CHIP_FAMILY_QN8600 = 7,
};
constexpr int32_t ZEQ_CHIP_FAMILY_COUNT = 8;

// Link side; only the older families (NONE, BRESKA, QN41) report TX or RX.
enum chip_side : int32_t {
    ZEQ_CHIP_SIDE_TX = 0,
    ZEQ_CHIP_SIDE_RX = 1,
    ZEQ_CHIP_SIDE_NONE = 2,
};
constexpr int32_t ZEQ_CHIP_SIDE_COUNT = 3;

// Leaf that holds the identity, and its size.
constexpr uint32_t FW_IDENTITY_LEAF_ADDRESS = 0x00010300;
constexpr uint32_t FW_IDENTITY_SIZE = 8;

struct fw_identity {
    uint8_t raw[FW_IDENTITY_SIZE];  // b0..b7 as read
    uint8_t major;
    uint8_t minor;
    uint8_t build;
    int32_t family;  // chip_family
    int32_t side;    // chip_side
    uint8_t wait_state;  // 1: waiting for an internal-RAM firmware load (families QP52 and later)
};

// Fills every field but raw from raw. Accepts every byte pattern.
void decode_fw_identity(fw_identity& identity);

// Enumerator name of a family value, or "<unknown enum value>".
[[nodiscard]] const char* chip_family_name(int32_t family);
// The family as the identity line names it ("QP52", ...), or "Unknown".
[[nodiscard]] const char* chip_family_short_name(int32_t family);
// Enumerator name of a side value, or "<unknown enum value>".
[[nodiscard]] const char* chip_side_name(int32_t side);

// Formats the identity line "<family> <major>.<minor>.<build> <side> [<raw hex>]\n"
// into out (NUL-terminated, cut to capacity); returns its length.
size_t format_fw_identity(const fw_identity& identity, char* out, size_t capacity);
// Prints the identity line with one write.
void print_fw_identity(const fw_identity& identity);
