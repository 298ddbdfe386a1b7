// Writes Intel HEX test images from a readable description: data at
// addresses (split into records of a chosen length, with extended linear
// address records where the upper address changes), raw records and lines,
// and builders for the structures the readers look for (words in either word
// order, bank tables, firmware headers, UPT headers and leaf records).
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace hex_image {

using bytes = std::vector<uint8_t>;

enum class word_order { big, little };

// Four bytes of value in file order.
bytes word(uint32_t value, word_order order);
bytes words(std::initializer_list<uint32_t> values, word_order order);
bytes cat(std::initializer_list<bytes> parts);
bytes repeat(uint8_t value, size_t count);
// count bytes that vary along the image (byte i is i * 7 + i / 2048), so
// that a misplaced block shows.
bytes varied(size_t count);

// A word whose most significant byte is b0 (how identity bytes are stored).
uint32_t info_word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

struct bank_spec {
    uint32_t info;  // bits 0-15 equal to 1: firmware bank; anything else: UPT bank
    uint32_t parent;
    uint32_t start;
    uint32_t size;
};

constexpr uint32_t IMAGE_MAGIC = 0xBADDC0DE;

// Bank table: magic, reserved, header length (24 + 16 n unless given),
// reserved, bank count (n unless given), then one 16-byte entry per bank.
bytes bank_table(const std::vector<bank_spec>& banks, word_order order, uint32_t magic = IMAGE_MAGIC,
                 int64_t header_length = -1, int64_t count = -1);
// Firmware header: magic, 8 reserved bytes, FW info word, Extended FW info word.
bytes fw_header(uint32_t fw_info, uint32_t extended_fw_info, word_order order, uint32_t magic = IMAGE_MAGIC);

uint32_t board_word(uint32_t setup, uint32_t board, uint32_t device, uint32_t file_version);
// Full UPT header (32 bytes): board word, magic, reserved, leaf count,
// reserved, leaf start, extended FW info, FW info, reserved.
bytes upt_full_header(uint32_t board, uint32_t leaf_count, uint32_t leaf_start, uint32_t fw_info,
                      uint32_t extended_fw_info, word_order order = word_order::little,
                      uint16_t magic = 0xA5A5);
// Short UPT header (28 bytes, the full one without its board word).
bytes upt_short_header(uint32_t leaf_count, uint32_t leaf_start, uint32_t fw_info, uint32_t extended_fw_info,
                       uint16_t magic = 0xA5A5);
// One leaf record: address, size, value; padded with pad bytes to a multiple of 4.
bytes upt_leaf(uint32_t leaf_address, const bytes& value, uint8_t pad = 0x00);

// The image a QP52 chip of identity C011510600000006 (the simulator's
// default chip) takes: its firmware header at 0, then `data` at 0x100, in
// 16-byte records, and the end-of-file record.
constexpr uint32_t QP52_IMAGE_DATA_START = 0x100;
std::string qp52_image(const bytes& data);

// Writes records to a string or straight to a file, line by line.
struct writer {
    size_t record_length = 16;   // data bytes per record, 1..255
    bool extended_addresses = true;  // emit type-4 records when the upper address changes
    std::string line_end = "\n";
    FILE* sink = nullptr;  // when set, lines go there instead of text
    std::string text;

    uint32_t upper = 0;  // upper 16 bits last announced by a type-4 record

    // Bytes at absolute address, split into records that stay in their 64 KiB segment.
    void data(uint32_t address, const bytes& data);
    // length bytes of value at address, written record by record.
    void fill(uint32_t address, uint64_t length, uint8_t value);
    // One record as given; checksum computed unless given (0..255).
    void record(uint8_t type, uint16_t address, const bytes& data, int checksum = -1);
    void extended_linear_address(uint16_t upper_bits);
    void end_of_file();
    // A line written as is, followed by the line end unless told otherwise.
    void raw(const std::string& line, bool with_line_end = true);

   private:
    void emit(const std::string& line);
};

// Reads a description, one directive per line ('#' starts a comment):
//   order big|little              word order of 'words' (default big)
//   record-length N               data bytes per record (default 16)
//   line-end lf|crlf
//   extended-addresses on|off
//   data ADDR BB BB ...           bytes at ADDR (hex pairs, also run together)
//   words ADDR WORD ...           32-bit words at ADDR in the word order
//   fill ADDR LENGTH BYTE         LENGTH bytes of BYTE at ADDR
//   record TYPE ADDR BB ...       one record as given
//   ela UPPER                     an extended linear address record
//   raw TEXT                      a line as is
//   eof                           the end-of-file record
// Numbers are C-style (0x... for hex). False with error naming the line.
bool write_from_description(const std::string& description, writer& out, std::string& error);

}  // namespace hex_image
