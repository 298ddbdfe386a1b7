// Intel HEX firmware files: opening one (its kind from the extension, its
// line count), reading it record by record, and checking a whole file before
// anything is written. Every consumer reads through the same reader: a line
// of any valid length is read whole, blank lines are passed over, and the
// end-of-file record ends the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct flash_report;

// Kind of a firmware file, decided from its extension. It also fixes the byte
// order of the 32-bit words in the file's data.
enum fw_file_kind : uint32_t {
    FW_FILE_UPT = 0,   // ".upt", little-endian words
    FW_FILE_HEX = 1,   // ".hex" and every other extension, big-endian words
    FW_FILE_IHEX = 2,  // ".ihex", little-endian words
};

constexpr size_t HEX_MAX_RECORD_DATA = 255;
// The longest record line: ':', 2·(4 + 255 + 1) digits.
constexpr size_t HEX_MAX_RECORD_LINE = 1 + 2 * (4 + HEX_MAX_RECORD_DATA + 1);
// A line as the reader hands it out: the longest record line, a CR LF and a
// NUL. Longer lines keep their first HEX_LINE_CAPACITY - 1 characters, which
// are never a record.
constexpr size_t HEX_LINE_CAPACITY = HEX_MAX_RECORD_LINE + 3;
// Bytes the reader takes from the file at a time.
constexpr size_t HEX_READ_BUFFER_SIZE = 32768;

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

// Why a line is not a record.
enum hex_fault : uint32_t {
    HEX_FAULT_NONE = 0,
    HEX_FAULT_NOT_RECORD,      // does not begin with ':'
    HEX_FAULT_NOT_HEX_DIGIT,   // a character after ':' is not a hexadecimal digit
    HEX_FAULT_LENGTH,          // the digits do not make the record its length field gives
    HEX_FAULT_CHECKSUM,        // the bytes do not add up to 0 modulo 256
    HEX_FAULT_UNKNOWN_TYPE,    // a record type above 5
    HEX_FAULT_SHARED_WORD,     // out of address order, shares a 4-byte word with data not next to it
    HEX_FAULT_SEGMENT_END,     // data under an extended segment address runs past offset 0xFFFF
};

// An open firmware file and the state of its reader. Owns the handle and
// closes it when destroyed.
struct fw_file {
    FILE* file = nullptr;  // opened for reading, at its start after open_fw_file
    uint32_t file_kind = FW_FILE_HEX;
    uint32_t line_count = 0;   // lines of the file
    uint32_t line_number = 0;  // lines read so far, blank ones included
    uint64_t byte_count = 0;   // bytes of the file
    uint64_t bytes_read = 0;   // bytes of the lines read so far, their line ends included
    bool ended = false;        // the end-of-file record was read: nothing after it is
    hex_fault fault = HEX_FAULT_NONE;  // why the last line read was refused
    uint8_t fault_type = 0;            // the record type of HEX_FAULT_UNKNOWN_TYPE
    size_t position = 0;  // next unread byte of buffer
    size_t filled = 0;    // bytes in buffer
    char buffer[HEX_READ_BUFFER_SIZE];
    // The last line read, without its line end, NUL-terminated.
    char line[HEX_LINE_CAPACITY] = {};
    size_t line_length = 0;

    fw_file() = default;
    ~fw_file();
    fw_file(const fw_file&) = delete;
    fw_file& operator=(const fw_file&) = delete;
};

struct hex_record {
    uint8_t byte_count;
    uint16_t address;  // offset of the first data byte from the base address
    uint8_t record_type;
    uint8_t record_data[HEX_MAX_RECORD_DATA];  // bytes past byte_count are 0
    uint8_t record_checksum;  // as written; the reader has checked it
};

// Kind of a path from the text after its last dot, ignoring case. A path
// without a dot, or with any other extension, is FW_FILE_HEX and recognised
// is set to false; extension points at the dot (at the path's end without one).
[[nodiscard]] uint32_t fw_file_kind_of(const char* path, const char*& extension, bool& recognised);

// Opens path, decides its kind (FLASH_NOTE_UNKNOWN_EXTENSION on an unknown
// extension) and counts its lines. 0 on success; 2 after
// FLASH_NOTE_FILE_NOT_OPENED.
[[nodiscard]] int open_fw_file(const char* path, fw_file& out, const flash_report& report);

// Rewinds the file to its start and resets its reader. 0, or 2 when the
// stream cannot be rewound.
[[nodiscard]] int rewind_fw_file(fw_file& file);

// Checks the whole file at path before anything is sent: every line that is
// not blank is a record, an end-of-file record ends the file, no data record
// under an extended segment address runs past the end of its segment (the
// format wraps such data to the segment's start), and no 4-byte
// word is partly held by two runs of data that the engine gathers into
// different blocks (records out of address order meeting inside a word):
// the erased fill of one block would cover the other's bytes. 0 when it
// holds, and also when the file cannot be opened or read (the command reports
// that when it opens the file); 2 after FLASH_NOTE_IMAGE_LINE_FAULT or
// FLASH_NOTE_IMAGE_WITHOUT_END.
[[nodiscard]] int check_fw_file(const char* path, const flash_report& report);

enum hex_read_result {
    HEX_READ_RECORD,      // a record was read
    HEX_READ_NOT_RECORD,  // a line that is not a record; file.fault says why
    HEX_READ_END,         // the file has no more text, or its end-of-file record was read
};

// Reads the next record, passing over blank lines (empty, or only spaces and
// line ends); its line is left in file.line. After the end-of-file record has
// been returned, reads nothing more and returns HEX_READ_END.
[[nodiscard]] hex_read_result read_hex_record(fw_file& file, hex_record& record);

// Parses the length characters of text (a line without its line end) as one
// record. HEX_FAULT_NONE with out filled, or the first fault found.
[[nodiscard]] hex_fault parse_hex_text(const char* text, size_t length, hex_record& out);

// Parses a NUL-terminated line (its line end, LF or CR LF, allowed) of at most
// capacity characters. True when it is a record.
[[nodiscard]] bool parse_hex_record(const char* line, size_t capacity, hex_record& out);

// The text of a fault, as the check prints it ("unknown record type" with its
// type, into text).
void describe_hex_fault(hex_fault fault, uint8_t type, char* text, size_t size);

// Upper address bits of an extended linear address record under mask.
[[nodiscard]] uint32_t hex_extended_linear_address(const hex_record& record, uint32_t mask);

// True for the records that set the base address: extended segment (the base
// becomes segment × 16) and extended linear address (value AND mask × 65536).
[[nodiscard]] bool hex_sets_base_address(const hex_record& record);
[[nodiscard]] uint32_t hex_base_address(const hex_record& record, uint32_t linear_mask);

// A 32-bit word from four bytes in file order, in the word order of kind.
[[nodiscard]] uint32_t fw_word(const uint8_t* bytes, uint32_t file_kind);
