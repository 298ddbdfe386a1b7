// The data of a UPT file: its header (the board description, the leaf count
// and start, the chip identity) and its leaf records, little-endian as the
// file holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chip_identity.h"
#include "image_map.h"

namespace mkimage {

struct leaf_value {
    uint32_t address = 0;
    bytes value;  // 1 to UPT_LEAF_MAX bytes
    int line = 0;  // where the leaf list gives it
};

constexpr size_t UPT_LEAF_MAX = 4068;

// The board description word's fields: 10, 8, 4 and 10 bits.
struct board_description {
    uint32_t setup = 0;
    uint32_t board = 0;
    uint32_t device = 0;
    uint32_t file_version = 0;
};

// The full header stands at the file's first data byte and carries the
// board description; the short one, at 0x0FE4, has none. kestrum's LOAD
// expects the short header on chips older than QP52.
enum class upt_layout { full, short_header };

constexpr uint32_t UPT_SHORT_HEADER_ADDRESS = 0x0FE4;

struct upt_data {
    uint32_t address = 0;  // of the first byte
    bytes data;            // a whole number of 4-byte words
};

// The leaves must fit below 64 KiB: UPT readers count in 16-bit record
// addresses. False with a message when they do not.
[[nodiscard]] bool make_upt_data(const std::vector<leaf_value>& leaves, const identity_words& identity,
                                 const board_description& board, upt_layout layout, upt_data& out,
                                 std::string& error);

}  // namespace mkimage
