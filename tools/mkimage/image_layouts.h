// The two image layouts that kestrum-mkimage writes and kestrum's BURN,
// VERIFY and EXTRACT-FW read:
//
// Single image: the firmware header at the image start, the firmware behind it.
//   0  MagicNumber 0xBADDC0DE    4  reserved (8 bytes)
//   12 FW info word              16 Extended FW info word
//
// Bank table: at the image start, then each bank at its StartAddress.
//   0  MagicNumber    4  reserved    8  header length 24 + 16 n    12 reserved
//   16 bank count n   20 n entries of 16 bytes   20 + 16 n  reserved (0)
//   entry: bank info (1 firmware, 2 UPT), ParentBankNumber, StartAddress, Size
// A firmware bank starts with a firmware header, a UPT bank with a UPT file's
// data (full header), in flash order.
//
// Words are 32 bits, most significant byte first, as the flash holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chip_identity.h"
#include "image_map.h"

namespace mkimage {

constexpr uint32_t IMAGE_MAGIC = 0xBADDC0DE;
constexpr uint32_t FW_HEADER_SIZE = 20;
constexpr uint32_t MAX_BANKS = 255;
// Where banks go unless told: the next 4 KiB boundary, and as many 4 KiB as
// their content needs.
constexpr uint32_t BANK_ALIGNMENT = 0x1000;

bytes firmware_header(const identity_words& identity);

// The header at 0 and the binary at offset (at least FW_HEADER_SIZE, a
// multiple of 4). False with a message when it does not fit IMAGE_SPACE.
[[nodiscard]] bool single_image(const identity_words& identity, const bytes& binary, uint32_t offset, image_map& out,
                                std::string& error);

// One bank: its content at addresses counted from the bank's start.
struct bank_plan {
    int line = 0;  // of the description, for messages
    bool is_upt = false;
    uint32_t parent = 0;
    bool start_given = false;
    uint32_t start = 0;
    bool size_given = false;
    uint32_t size = 0;
    image_map content;
};

// A firmware bank's content: the header, and the binary at offset.
image_map firmware_bank(const identity_words& identity, const bytes& binary, uint32_t offset);

// Places the banks (in the order given, each after the one before) and
// writes the table. False with "line N: what is wrong" when a bank does not
// fit where it is asked to go.
[[nodiscard]] bool bank_table_image(std::vector<bank_plan>& banks, image_map& out, std::string& error);

}  // namespace mkimage
