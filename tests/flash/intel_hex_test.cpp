/*
 * Checks the Intel HEX layer: the file kind taken from the name, opening and line counting,
 * parsing one line, reading record by record, the whole-file check, base addresses and word order.
 * Parser tests work on text in memory, while reader and check tests write an image into a
 * temporary directory and go through real files. The reader keeps its place in fw_file, so a read
 * depends on the reads before it until a rewind. Messages are compared exactly, line number
 * included.
 */
#include "flash/intel_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/flash_report_printer.h"
#include "flash/flash_report.h"
#include "support/hex_image.h"
#include "support/stdout_capture.h"
#include "support/process_runner.h"

namespace {

struct kind_case {
    const char* path;
    uint32_t kind;
    bool recognised;
    const char* extension;
};

TEST(IntelHex, KindFromExtension) {
    // The extension runs from the last dot of the whole path, with its case kept: a.upt.hex gives
    // .hex. Directories are not cut off first, so dir.v2/firmware gives .v2/firmware, and a path
    // without a dot gives an empty string rather than null.
    const kind_case cases[] = {
        {"fw.hex", FW_FILE_HEX, true, ".hex"},
        {"fw.HEX", FW_FILE_HEX, true, ".HEX"},
        {"fw.Hex", FW_FILE_HEX, true, ".Hex"},
        {"fw.ihex", FW_FILE_IHEX, true, ".ihex"},
        {"fw.IHEX", FW_FILE_IHEX, true, ".IHEX"},
        {"fw.upt", FW_FILE_UPT, true, ".upt"},
        {"fw.UPT", FW_FILE_UPT, true, ".UPT"},
        {"a.upt.hex", FW_FILE_HEX, true, ".hex"},
        {"dir.v2/fw.ihex", FW_FILE_IHEX, true, ".ihex"},
        {"fw.bin", FW_FILE_HEX, false, ".bin"},
        {"fw.hex.txt", FW_FILE_HEX, false, ".txt"},
        {"fw.hexx", FW_FILE_HEX, false, ".hexx"},
        {"fw.he", FW_FILE_HEX, false, ".he"},
        {"fw.", FW_FILE_HEX, false, "."},
        {"firmware", FW_FILE_HEX, false, ""},
        {"dir.v2/firmware", FW_FILE_HEX, false, ".v2/firmware"},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.path);
        const char* extension = nullptr;
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails the row.
        bool recognised = !c.recognised;
        EXPECT_EQ(fw_file_kind_of(c.path, extension, recognised), c.kind);
        EXPECT_EQ(recognised, c.recognised);
        EXPECT_STREQ(extension, c.extension);
    }
}

struct count_case {
    const char* name;
    std::string text;
    uint32_t lines;
};

TEST(IntelHex, LineCount) {
    const std::string rec255 = [] {
        hex_image::writer w;
        w.record_length = 255;
        w.data(0, hex_image::repeat(0xAB, 255));
        return w.text;
    }();
    // Text after the last line end counts as a line too: three records give 3 with or without the
    // final line end, and two line ends alone give 2.
    const count_case cases[] = {
        {"three lines with final line end", ":00000001FF\n:00000001FF\n:00000001FF\n", 3},
        {"last line without line end", ":00000001FF\n:00000001FF\n:00000001FF", 3},
        {"empty file", "", 0},
        {"blank lines count", "\n\n", 2},
        {"crlf", ":00000001FF\r\n:00000001FF\r\n", 2},
        {"255-byte record is one line", rec255, 1},
        {"long line counts once", std::string(1100, 'x') + "\n", 1},
    };
    temp_dir dir;
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("image.hex");
        write_file_bytes(path, c.text);
        fw_file file;
        ASSERT_EQ(open_fw_file(path.c_str(), file, SILENT_FLASH_REPORT), 0);
        EXPECT_EQ(file.line_count, c.lines);
        EXPECT_EQ(file.file_kind, FW_FILE_HEX);
        // Rewound to the start.
        EXPECT_EQ(ftell(file.file), 0);
    }
}

TEST(IntelHex, OpenMissingFileFails) {
    temp_dir dir;
    fw_file file;
    EXPECT_EQ(open_fw_file(dir.file("missing.hex").c_str(), file, SILENT_FLASH_REPORT), 2);
    EXPECT_EQ(file.file, nullptr);
}

// A path that opens but cannot be read (a directory) is a file that cannot
// be opened, not an empty image.
TEST(IntelHex, OpenUnreadableFileFails) {
    temp_dir dir;
    fw_file file;
    EXPECT_EQ(open_fw_file(dir.path.c_str(), file, SILENT_FLASH_REPORT), 2);
    EXPECT_EQ(file.file, nullptr);
}

struct record_case {
    const char* line;
    uint8_t byte_count;
    uint16_t address;
    uint8_t type;
    std::vector<uint8_t> data;
    uint8_t checksum;
};

TEST(IntelHex, ParseRecordTable) {
    // All bytes of a record, checksum included, sum to 0 modulo 256: in the first row
    // 04+01+02+03+04 is 0x0E, and 0x0E+0xF2 is 0x100. Lower-case digits and either line end are
    // accepted.
    const record_case cases[] = {
        {":0400000001020304F2", 4, 0x0000, 0, {1, 2, 3, 4}, 0xF2},
        {":00000001FF", 0, 0, 1, {}, 0xFF},
        {":00000001FF\n", 0, 0, 1, {}, 0xFF},
        {":00000001FF\r\n", 0, 0, 1, {}, 0xFF},
        {":0400000001a2b3c4e2", 4, 0, 0, {0x01, 0xA2, 0xB3, 0xC4}, 0xE2},
        {":02000004ABCD82", 2, 0, 4, {0xAB, 0xCD}, 0x82},
        {":02000002B0004C", 2, 0, 2, {0xB0, 0x00}, 0x4C},
        {":0400000500001234B1", 4, 0, 5, {0x00, 0x00, 0x12, 0x34}, 0xB1},
        {":10FFF000000102030405060708090A0B0C0D0E0F89\n", 16, 0xFFF0, 0,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0x89},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.line);
        hex_record r;
        // Fills the record with a non-zero pattern, so the loop at the end of the row proves that
        // the parser itself clears the unused data bytes.
        memset(&r, 0x5A, sizeof r);
        ASSERT_TRUE(parse_hex_record(c.line, HEX_LINE_CAPACITY, r));
        EXPECT_EQ(r.byte_count, c.byte_count);
        EXPECT_EQ(r.address, c.address);
        EXPECT_EQ(r.record_type, c.type);
        EXPECT_EQ(std::vector<uint8_t>(r.record_data, r.record_data + r.byte_count), c.data);
        EXPECT_EQ(r.record_checksum, c.checksum);
        for (size_t i = r.byte_count; i < HEX_MAX_RECORD_DATA; ++i) {
            ASSERT_EQ(r.record_data[i], 0) << i;
        }
    }
}

struct fault_case {
    std::string text;
    hex_fault fault;
};

// The first fault of a line, in the order: the colon, the digits, the
// length, the checksum, the type.
TEST(IntelHex, Faults) {
    // :0400000001020305F2 has the right length but sums to 0x101, which is a checksum fault.
    // :00000006FA sums to 0x100, so only its type 06 is left to refuse. Seventeen digits are a
    // length fault, as half a byte is missing.
    const fault_case cases[] = {
        {"", HEX_FAULT_NOT_RECORD},
        {"0400000001020304F2", HEX_FAULT_NOT_RECORD},
        {" :00000001FF", HEX_FAULT_NOT_RECORD},
        {"; comment", HEX_FAULT_NOT_RECORD},
        {":0400000001G20304F2", HEX_FAULT_NOT_HEX_DIGIT},
        {":04000000010203 4F2", HEX_FAULT_NOT_HEX_DIGIT},
        {":00000001FF ", HEX_FAULT_NOT_HEX_DIGIT},
        {std::string(":0000000\0FF", 11), HEX_FAULT_NOT_HEX_DIGIT},
        {":", HEX_FAULT_LENGTH},
        {":04", HEX_FAULT_LENGTH},
        {":04000000010203", HEX_FAULT_LENGTH},
        {":0400000001020304F", HEX_FAULT_LENGTH},
        {":0400000001020304F200", HEX_FAULT_LENGTH},
        {":040000000102030400", HEX_FAULT_CHECKSUM},
        {":0400000001020305F2", HEX_FAULT_CHECKSUM},
        {":00000006FA", HEX_FAULT_UNKNOWN_TYPE},
        {":0000000AF6", HEX_FAULT_UNKNOWN_TYPE},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.text);
        hex_record r;
        // The explicit size makes the NUL inside one of the rows an ordinary bad character instead
        // of the end of the line.
        EXPECT_EQ(parse_hex_text(c.text.data(), c.text.size(), r), c.fault);
    }
    char text[64];
    describe_hex_fault(HEX_FAULT_UNKNOWN_TYPE, 0x0A, text, sizeof text);
    EXPECT_STREQ(text, "unknown record type 0x0A");
    describe_hex_fault(HEX_FAULT_LENGTH, 0, text, sizeof text);
    EXPECT_STREQ(text, "record length does not match the line");
}

// The parser never reads past the capacity it is given, NUL or not.
TEST(IntelHex, ParseStopsAtCapacity) {
    // A colon and fifteen digits fill the buffer with no NUL after them, so only the capacity can
    // end the line. The count byte 0xFF asks for 255 data bytes, so the line must be refused.
    std::vector<char> buffer(16, 'F');
    buffer[0] = ':';
    hex_record r;
    EXPECT_FALSE(parse_hex_record(buffer.data(), buffer.size(), r));
}

// A 255-byte record is read whole with either line end; blank lines are
// passed over wherever they stand, and nothing after the end-of-file record
// is read.
TEST(IntelHex, ReaderTakesWholeLinesAndStopsAtTheEndOfFileRecord) {
    for (const char* line_end : {"\n", "\r\n"}) {
        SCOPED_TRACE(line_end[0] == '\r' ? "crlf" : "lf");
        hex_image::writer w;
        w.record_length = 255;
        w.line_end = line_end;
        hex_image::bytes data;
        for (int i = 0; i < 255; ++i) {
            data.push_back(static_cast<uint8_t>(i));
        }
        w.raw("");
        w.data(0x1234, data);
        w.raw("   ");
        w.end_of_file();
        w.raw("");
        w.raw("not read");
        temp_dir dir;
        std::string path = dir.file("big.hex");
        write_file_bytes(path, w.text);
        fw_file file;
        ASSERT_EQ(open_fw_file(path.c_str(), file, SILENT_FLASH_REPORT), 0);
        EXPECT_EQ(file.line_count, 6u);

        hex_record r;
        ASSERT_EQ(read_hex_record(file, r), HEX_READ_RECORD);
        EXPECT_EQ(file.line_number, 2u);  // after the blank line
        // The colon plus two digits for each of 260 bytes: count, two address bytes, type, 255
        // data bytes and checksum. The line end is not counted, so both variants give 521.
        EXPECT_EQ(file.line_length, 521u);
        EXPECT_EQ(r.byte_count, 255);
        EXPECT_EQ(r.address, 0x1234);
        EXPECT_EQ(std::vector<uint8_t>(r.record_data, r.record_data + 255), data);
        ASSERT_EQ(read_hex_record(file, r), HEX_READ_RECORD);
        EXPECT_EQ(r.record_type, HEX_RECORD_END_OF_FILE);
        EXPECT_EQ(file.line_number, 4u);
        EXPECT_TRUE(file.ended);
        // Once ended is set, a read returns without taking another line, so the number stays at 4
        // and the text after the record raises no fault. The rewind has to clear the flag, or a
        // second pass would read nothing.
        EXPECT_EQ(read_hex_record(file, r), HEX_READ_END);
        EXPECT_EQ(file.line_number, 4u);
        ASSERT_EQ(rewind_fw_file(file), 0);
        EXPECT_FALSE(file.ended);
        EXPECT_EQ(read_hex_record(file, r), HEX_READ_RECORD);
    }
}

// A line longer than any record is read to its end and refused; the next
// line is read as a line of its own.
TEST(IntelHex, OverlongLineIsOneFaultyLine) {
    temp_dir dir;
    std::string path = dir.file("long.hex");
    write_file_bytes(path, ":" + std::string(2000, '0') + "\n:00000001FF\n");
    fw_file file;
    ASSERT_EQ(open_fw_file(path.c_str(), file, SILENT_FLASH_REPORT), 0);
    hex_record r;
    EXPECT_EQ(read_hex_record(file, r), HEX_READ_NOT_RECORD);
    EXPECT_EQ(file.fault, HEX_FAULT_LENGTH);
    // The stored length stops one short of the line capacity, and the rest of the 2001 characters
    // is read and dropped. Line number 2 for the next record shows that the tail was not taken for
    // another line.
    EXPECT_EQ(file.line_length, HEX_LINE_CAPACITY - 1);
    ASSERT_EQ(read_hex_record(file, r), HEX_READ_RECORD);
    EXPECT_EQ(file.line_number, 2u);
    EXPECT_EQ(r.record_type, HEX_RECORD_END_OF_FILE);
}

struct check_case {
    const char* name;
    std::string text;
    std::string message;  // after "Image file 'PATH'"; empty: the file passes
};

TEST(IntelHex, CheckWholeFile) {
    const std::string data = ":0400000001020304F2\n";
    const std::string eof = ":00000001FF\n";
    const check_case cases[] = {
        {"good", data + eof, ""},
        {"good with crlf and blank lines", "\r\n" + std::string(":0400000001020304F2\r\n") + "  \r\n:00000001FF\r\n\n", ""},
        {"lines after the end-of-file record are not read", data + eof + "garbage\n", ""},
        {"bad checksum", data + ":0400100001020304E1\n" + eof, ", line 2: checksum mismatch\n"},
        {"non-hex character", "\n" + data + ":04001000010X0304E2\n" + eof, ", line 3: not a hexadecimal digit\n"},
        {"short line", data + ":040010000102030\n" + eof, ", line 2: record length does not match the line\n"},
        {"not a record", "# image\n" + data + eof, ", line 1: not an Intel HEX record\n"},
        {"unknown type", data + ":00000007F9\n" + eof, ", line 2: unknown record type 0x07\n"},
        {"no end-of-file record", data + data, " has no end-of-file record\n"},
        {"empty file", "", " has no end-of-file record\n"},
        {"records out of order meeting inside a word",
         ":06000000010203040506E5\n:040010000708090ACA\n:020006000B0CE1\n" + eof,
         ", line 3: records out of address order share a 4-byte word\n"},
        {"a word completed after the later record", ":020006000B0CE1\n:06000000010203040506E5\n" + eof,
         ", line 3: records out of address order share a 4-byte word\n"},
        {"records out of order in whole words", ":040008000B0C0D0EC2\n:080000000102030405060708D4\n" + eof, ""},
        {"a gap inside a word, in order", ":06000000010203040506E5\n:010007000BED\n" + eof, ""},
        {"data under a segment address past offset 0xFFFF",
         ":020000021000EC\n:10FFF800000102030405060708090A0B0C0D0E0F81\n" + eof,
         ", line 2: record runs past the end of its segment\n"},
        {"data under a segment address up to offset 0xFFFF",
         ":020000021000EC\n:10FFF000000102030405060708090A0B0C0D0E0F89\n" + eof, ""},
        {"data under a linear address past offset 0xFFFF",
         ":020000040001F9\n:10FFF800000102030405060708090A0B0C0D0E0F81\n" + eof, ""},
    };
    temp_dir dir;
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("image.hex");
        write_file_bytes(path, c.text);
        int status = -1;
        const std::string out = capture_stdout([&] { status = check_fw_file(path.c_str(), console_flash_report()); });
        EXPECT_EQ(status, c.message.empty() ? 0 : 2);
        EXPECT_EQ(out, c.message.empty() ? "" : "Image file '" + path + "'" + c.message);
    }
    // A file that cannot be opened is left to the command that opens it.
    int status = -1;
    // A missing file gives 0 and no output, so a caller must not take 0 as proof that the file
    // exists.
    EXPECT_EQ(capture_stdout([&] { status = check_fw_file(dir.file("missing.hex").c_str(), console_flash_report()); }), "");
    EXPECT_EQ(status, 0);
}

// Thousands of runs with words held in part: an image in address order is
// accepted however many there are; a record out of order that meets one of
// them inside its word is refused, also among the words beyond those the
// check keeps (where any word below the highest is refused).
TEST(IntelHex, CheckSharedWordsAmongManyRuns) {
    constexpr uint32_t RUNS = 9000;
    hex_image::writer w;
    // Each run fills offsets 1 and 2 of a word and skips the next word, so no word is ever full:
    // run 10 covers 81 and 82 in the word at 80.
    for (uint32_t k = 0; k < RUNS; ++k) w.data(8 * k + 1, {0x11, 0x22});
    const std::string ascending = w.text;
    struct row {
        const char* name;
        uint32_t address;  // one byte out of order; 0: none
    };
    // The extra byte takes offset 3 of a word that already has offsets 1 and 2: 83 in the word at
    // 80, 68003 in the word at 68000. Both lie below the last run, which starts at 71993.
    const row rows[] = {{"in address order", 0}, {"meets a kept word", 8 * 10 + 3}, {"meets a word past those kept", 8 * 8500 + 3}};
    temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        hex_image::writer tail;
        // The last runs lie above 0xFFFF, under base 0x10000. Without a fresh base record the byte
        // meant for 83 would be read as 0x10053.
        tail.upper = 0xFFFF;  // announce the base of the out-of-order byte
        if (r.address != 0) tail.data(r.address, {0x33});
        const std::string text = ascending + tail.text;
        uint32_t lines = 0;
        // Counted from the text, because base records add lines beyond the runs. The out-of-order
        // byte is the last line before the end-of-file record, so this count is the line number
        // the message must give.
        for (char c : text) lines += c == '\n';
        const std::string path = dir.file("many.hex");
        write_file_bytes(path, text + ":00000001FF\n");
        int status = -1;
        const std::string out = capture_stdout([&] { status = check_fw_file(path.c_str(), console_flash_report()); });
        EXPECT_EQ(status, r.address == 0 ? 0 : 2);
        EXPECT_EQ(out, r.address == 0 ? "" : "Image file '" + path + "', line " + std::to_string(lines) +
                                                 ": records out of address order share a 4-byte word\n");
    }
}

TEST(IntelHex, BaseAddresses) {
    hex_record r{};
    r.byte_count = 2;
    r.record_type = HEX_RECORD_EXTENDED_SEGMENT_ADDRESS;
    r.record_data[0] = 0xB0;
    r.record_data[1] = 0x00;
    EXPECT_TRUE(hex_sets_base_address(r));
    // A segment value is shifted left by 4: 0xB000 gives 0xB0000 and 0xFFFF gives 0xFFFF0. Both
    // are below 4 MiB, so the mask changes nothing here.
    EXPECT_EQ(hex_base_address(r, HEX_ELA_MASK_4MIB), 0x000B0000u);
    r.record_data[0] = 0xFF;
    r.record_data[1] = 0xFF;
    EXPECT_EQ(hex_base_address(r, HEX_ELA_MASK_4MIB), 0x000FFFF0u);
    r.record_type = HEX_RECORD_EXTENDED_LINEAR_ADDRESS;
    EXPECT_TRUE(hex_sets_base_address(r));
    EXPECT_EQ(hex_base_address(r, HEX_ELA_MASK_64MIB), 0x03FF0000u);
    r.record_type = HEX_RECORD_START_LINEAR_ADDRESS;
    EXPECT_FALSE(hex_sets_base_address(r));
}

TEST(IntelHex, ExtendedLinearAddressMasks) {
    hex_record r{};
    r.byte_count = 2;
    r.record_type = 4;
    r.record_data[0] = 0xFF;
    r.record_data[1] = 0xFF;
    EXPECT_EQ(hex_extended_linear_address(r, HEX_ELA_MASK_64MIB), 0x03FF0000u);
    // The 4 MiB mask keeps 22 address bits, so 0xFFFF0000 comes down to 0x003F0000 instead of
    // being refused, while 0x000B0000 below fits and is unchanged.
    EXPECT_EQ(hex_extended_linear_address(r, HEX_ELA_MASK_4MIB), 0x003F0000u);
    r.record_data[0] = 0x00;
    r.record_data[1] = 0x0B;
    EXPECT_EQ(hex_extended_linear_address(r, HEX_ELA_MASK_4MIB), 0x000B0000u);
}

TEST(IntelHex, WordOrder) {
    const uint8_t bytes[4] = {0xDE, 0xC0, 0xDD, 0xBA};
    // A .hex file holds words with the most significant byte first, the other two kinds with the
    // least significant first. The kind has to match the bytes, since a wrong one gives a reversed
    // word and no error.
    EXPECT_EQ(fw_word(bytes, FW_FILE_HEX), 0xDEC0DDBAu);
    EXPECT_EQ(fw_word(bytes, FW_FILE_IHEX), 0xBADDC0DEu);
    EXPECT_EQ(fw_word(bytes, FW_FILE_UPT), 0xBADDC0DEu);
}

}  // namespace
