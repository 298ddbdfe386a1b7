// Intel HEX firmware files: opening one (its kind from the extension, its
// line count) and turning one line of text into one record. Consumers read
// the file line by line themselves with lines of HEX_LINE_CAPACITY.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Kind of a firmware file, decided from its extension. It also fixes the byte
// order of the 32-bit words in the file's data.
enum fw_file_kind : uint32_t {
    FW_FILE_UPT = 0,   // ".upt", little-endian words
    FW_FILE_HEX = 1,   // ".hex" and every other extension, big-endian words
    FW_FILE_IHEX = 2,  // ".ihex", little-endian words
};

// Every read of a firmware file takes at most 521 characters and a NUL.
constexpr size_t HEX_LINE_CAPACITY = 522;
constexpr size_t HEX_MAX_RECORD_DATA = 255;

enum hex_record_type : uint8_t {
    HEX_RECORD_DATA = 0,
    HEX_RECORD_END_OF_FILE = 1,
    HEX_RECORD_EXTENDED_SEGMENT_ADDRESS = 2,
    HEX_RECORD_START_SEGMENT_ADDRESS = 3,
    HEX_RECORD_EXTENDED_LINEAR_ADDRESS = 4,
    HEX_RECORD_START_LINEAR_ADDRESS = 5,
};

// Extended linear address masks: images below 64 MiB and below 4 MiB.
constexpr uint32_t HEX_ELA_MASK_64MIB = 0x3FF;
constexpr uint32_t HEX_ELA_MASK_4MIB = 0x3F;

// An open firmware file. Owns the handle and closes it when destroyed.
struct fw_file {
    FILE* file = nullptr;  // opened for reading, at its start after open_fw_file
    uint32_t file_kind = FW_FILE_HEX;
    uint32_t line_count = 0;  // reads of HEX_LINE_CAPACITY that returned text

    fw_file() = default;
    ~fw_file();
    fw_file(const fw_file&) = delete;
    fw_file& operator=(const fw_file&) = delete;
};

struct hex_record {
    uint8_t byte_count;
    uint16_t address;  // offset of the first data byte within its 64 KiB segment
    uint8_t record_type;
    uint8_t record_data[HEX_MAX_RECORD_DATA];  // bytes past byte_count are 0
    uint8_t record_checksum;  // as written; never verified
};

// Kind of a path from the text after its last dot, ignoring case. A path
// without a dot, or with any other extension, is FW_FILE_HEX and recognised
// is set to false; extension points at the dot (at the path's end without one).
[[nodiscard]] uint32_t fw_file_kind_of(const char* path, const char*& extension, bool& recognised);

// Opens path, decides its kind (warning on an unknown extension) and counts its
// lines. 0 on success; 2 after "Failed to open FW file '%s' \n".
[[nodiscard]] int open_fw_file(const char* path, fw_file& out);

// Rewinds the file to its start. 0, or 2 when the stream cannot be rewound.
[[nodiscard]] int rewind_fw_file(fw_file& file);

// One read of at most HEX_LINE_CAPACITY - 1 characters into line. False at
// the end of the file.
[[nodiscard]] bool read_hex_line(FILE* file, char (&line)[HEX_LINE_CAPACITY]);

enum hex_read_result {
    HEX_READ_RECORD,      // a record was parsed
    HEX_READ_NOT_RECORD,  // the read returned a line that is not a record
    HEX_READ_END,         // the file has no more text
};

// Reads the next line into line and parses it into record.
[[nodiscard]] hex_read_result read_hex_record(FILE* file, char (&line)[HEX_LINE_CAPACITY], hex_record& record);

// Parses a record from fixed character positions of line. Never looks past
// the line's NUL or past capacity; digits missing there read as absent, so a
// short line yields 0 for every group it does not hold. False only when the
// line does not begin with ':'.
[[nodiscard]] bool parse_hex_record(const char* line, size_t capacity, hex_record& out);

// Upper address bits of an extended linear address record under mask.
[[nodiscard]] uint32_t hex_extended_linear_address(const hex_record& record, uint32_t mask);

// A 32-bit word from four bytes in file order, in the word order of kind.
[[nodiscard]] uint32_t fw_word(const uint8_t* bytes, uint32_t file_kind);
