// UPT files: a header naming the chip and board a list of leaf values was
// made for, and the leaf records, carried in the data of an Intel HEX file.
// Every multi-byte field is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flash/intel_hex.h"
#include "protocol/fw_identity.h"

// Layout tags chosen by the caller: the full header at the first data byte,
// or the short one (no board description word) at record address 0x0FE4.
constexpr uint32_t UPT_LAYOUT_FULL = ZEQ_CHIP_FAMILY_QP7500;
constexpr uint32_t UPT_LAYOUT_SHORT = ZEQ_CHIP_FAMILY_QP52;

constexpr uint16_t UPT_MAGIC = 0xA5A5;
constexpr uint32_t UPT_SHORT_HEADER_ADDRESS = 0x0FE4;
constexpr size_t UPT_FULL_HEADER_SIZE = 32;
constexpr size_t UPT_SHORT_HEADER_SIZE = 28;
// The value of one leaf is gathered in a buffer of this size.
constexpr size_t UPT_LEAF_BUFFER_SIZE = 4068;

struct upt_header {
    uint16_t setup;
    uint8_t board;
    uint8_t device;
    uint16_t file_version;
    uint16_t magic;
    uint16_t reserved_6;
    uint32_t leaf_count;
    uint32_t reserved_12;
    uint32_t leaf_start;  // record address of the first leaf record
    fw_identity identity;
    uint32_t reserved_28;
};

// The board description word: setup bits 31-22, board 21-14, device 13-10,
// file version 9-0.
struct board_description {
    uint16_t setup;
    uint8_t board;
    uint8_t device;
    uint16_t file_version;
};
[[nodiscard]] board_description decode_board_word(uint32_t word);

// Fills identity.raw from the firmware-info word (b0-b3) and the extended
// firmware-info word (b4-b7), each most significant byte first, and decodes it.
void identity_from_info_words(uint32_t fw_info, uint32_t extended_fw_info, fw_identity& identity);

// Reads the header of the given layout from the file's start. 0 when a
// complete header with the right magic was read, 2 otherwise; prints nothing.
// The file is left rewound to its start in every case.
[[nodiscard]] int read_upt_header(fw_file& file, uint32_t layout_tag, upt_header& out);

// What read_upt_leaves does with each complete leaf record.
struct upt_leaf_ops {
    // Called once per leaf in file order; value holds leaf_size bytes.
    void (*apply)(void* context, uint32_t leaf_address, uint32_t leaf_size, const uint8_t* value);
};

// Hands the leaf records from header.leaf_start on to ops.apply, reading the
// file from where it stands, until header.leaf_count leaves were handed out or
// the file ends (status 0). Status 2 on a line that is not a record, or on a
// leaf_size of 0 or above UPT_LEAF_BUFFER_SIZE; leaves handed out before stay
// handed out. leaves_seen counts the calls of ops.apply.
[[nodiscard]] int read_upt_leaves(fw_file& file, const upt_header& header, const upt_leaf_ops& ops,
                                  void* context, uint32_t& leaves_seen);
