#include "flash/intel_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/hex_image.h"
#include "support/process_runner.h"

namespace {

struct kind_case {
    const char* path;
    uint32_t kind;
    bool recognised;
    const char* extension;
};

TEST(IntelHex, KindFromExtension) {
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
    const count_case cases[] = {
        {"three lines with final line end", ":00000001FF\n:00000001FF\n:00000001FF\n", 3},
        {"last line without line end", ":00000001FF\n:00000001FF\n:00000001FF", 3},
        {"empty file", "", 0},
        {"blank lines count", "\n\n", 2},
        {"crlf", ":00000001FF\r\n:00000001FF\r\n", 2},
        {"255-byte record takes two reads", rec255, 2},
        {"254-byte record takes one read", std::string(":") + std::string(518, '0') + "\n", 1},
        {"long line counts once per read", std::string(1100, 'x') + "\n", 3},
    };
    temp_dir dir;
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("image.hex");
        write_file_bytes(path, c.text);
        fw_file file;
        ASSERT_EQ(open_fw_file(path.c_str(), file), 0);
        EXPECT_EQ(file.line_count, c.lines);
        EXPECT_EQ(file.file_kind, FW_FILE_HEX);
        // Rewound to the start.
        EXPECT_EQ(ftell(file.file), 0);
    }
}

TEST(IntelHex, OpenMissingFileFails) {
    temp_dir dir;
    fw_file file;
    EXPECT_EQ(open_fw_file(dir.file("missing.hex").c_str(), file), 2);
    EXPECT_EQ(file.file, nullptr);
}

// A path that opens but cannot be read (a directory) is a file that cannot
// be opened, not an empty image.
TEST(IntelHex, OpenUnreadableFileFails) {
    temp_dir dir;
    fw_file file;
    EXPECT_EQ(open_fw_file(dir.path.c_str(), file), 2);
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
    const record_case cases[] = {
        {":0400000001020304F2", 4, 0x0000, 0, {1, 2, 3, 4}, 0xF2},
        // Wrong checksum is accepted unchanged.
        {":040000000102030400", 4, 0x0000, 0, {1, 2, 3, 4}, 0x00},
        {":00000001FF", 0, 0, 1, {}, 0xFF},
        {":00000001FF\r\n", 0, 0, 1, {}, 0xFF},
        {":0400000001a2b3c4e2", 4, 0, 0, {0x01, 0xA2, 0xB3, 0xC4}, 0xE2},
        {":02000004ABCD82", 2, 0, 4, {0xAB, 0xCD}, 0x82},
        {":10FFF000000102030405060708090A0B0C0D0E0F00\n", 16, 0xFFF0, 0,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0x00},
        // Short line: the missing groups read as 0, a cut group from the digits it has.
        {":04000000010203", 4, 0, 0, {1, 2, 3, 0}, 0x00},
        {":0400000001020", 4, 0, 0, {1, 2, 0, 0}, 0x00},
        {":04", 4, 0, 0, {0, 0, 0, 0}, 0x00},
        {":", 0, 0, 0, {}, 0x00},
        // Groups with other characters take their leading hex digits; blanks,
        // signs and prefixes are not digits.
        {":0400000001G2 3-4F2", 4, 0, 0, {1, 0, 0, 0}, 0xF2},
        {":04000000+1-2 30x3F2", 4, 0, 0, {0, 0, 0, 0}, 0x3F},
        {":04000000\n\n\n\n\n\n\n\n\n\n\n", 4, 0, 0, {0, 0, 0, 0}, 0x00},
        {": 4000000", 0, 0x0000, 0, {}, 0x00},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.line);
        hex_record r;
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

TEST(IntelHex, NotRecords) {
    const char* lines[] = {"", "\n", "\r\n", "0400000001020304F2", " :00000001FF", "; comment"};
    for (const char* line : lines) {
        hex_record r;
        EXPECT_FALSE(parse_hex_record(line, HEX_LINE_CAPACITY, r)) << line;
    }
}

// The parser never reads past the capacity it is given, NUL or not.
TEST(IntelHex, ParseStopsAtCapacity) {
    std::vector<char> buffer(16, 'F');
    buffer[0] = ':';
    hex_record r;
    ASSERT_TRUE(parse_hex_record(buffer.data(), buffer.size(), r));
    EXPECT_EQ(r.byte_count, 0xFF);
    EXPECT_EQ(r.address, 0xFFFF);
    EXPECT_EQ(r.record_type, 0xFF);
    EXPECT_EQ(r.record_data[2], 0xFF);  // characters 13-14
    EXPECT_EQ(r.record_data[3], 0x0F);  // character 15 is the last one
    EXPECT_EQ(r.record_data[4], 0x00);
    EXPECT_EQ(r.record_checksum, 0x00);
}

// A 255-byte record fills the line buffer whole; its line end comes back
// alone from the next read and is not a record.
TEST(IntelHex, Record255ReadWholeThenLineEnd) {
    hex_image::writer w;
    w.record_length = 255;
    hex_image::bytes data;
    for (int i = 0; i < 255; ++i) {
        data.push_back(static_cast<uint8_t>(i));
    }
    w.data(0x1234, data);
    w.end_of_file();
    temp_dir dir;
    std::string path = dir.file("big.hex");
    write_file_bytes(path, w.text);
    fw_file file;
    ASSERT_EQ(open_fw_file(path.c_str(), file), 0);
    EXPECT_EQ(file.line_count, 3u);

    char line[HEX_LINE_CAPACITY];
    hex_record r;
    ASSERT_EQ(read_hex_record(file.file, line, r), HEX_READ_RECORD);
    EXPECT_EQ(strlen(line), 521u);
    EXPECT_EQ(r.byte_count, 255);
    EXPECT_EQ(r.address, 0x1234);
    EXPECT_EQ(std::vector<uint8_t>(r.record_data, r.record_data + 255), data);
    EXPECT_EQ(read_hex_record(file.file, line, r), HEX_READ_NOT_RECORD);
    EXPECT_STREQ(line, "\n");
    ASSERT_EQ(read_hex_record(file.file, line, r), HEX_READ_RECORD);
    EXPECT_EQ(r.record_type, HEX_RECORD_END_OF_FILE);
    EXPECT_EQ(read_hex_record(file.file, line, r), HEX_READ_END);
}

TEST(IntelHex, ExtendedLinearAddressMasks) {
    hex_record r{};
    r.byte_count = 2;
    r.record_type = 4;
    r.record_data[0] = 0xFF;
    r.record_data[1] = 0xFF;
    EXPECT_EQ(hex_extended_linear_address(r, HEX_ELA_MASK_64MIB), 0x03FF0000u);
    EXPECT_EQ(hex_extended_linear_address(r, HEX_ELA_MASK_4MIB), 0x003F0000u);
    r.record_data[0] = 0x00;
    r.record_data[1] = 0x0B;
    EXPECT_EQ(hex_extended_linear_address(r, HEX_ELA_MASK_4MIB), 0x000B0000u);
}

TEST(IntelHex, WordOrder) {
    const uint8_t bytes[4] = {0xDE, 0xC0, 0xDD, 0xBA};
    EXPECT_EQ(fw_word(bytes, FW_FILE_HEX), 0xDEC0DDBAu);
    EXPECT_EQ(fw_word(bytes, FW_FILE_IHEX), 0xBADDC0DEu);
    EXPECT_EQ(fw_word(bytes, FW_FILE_UPT), 0xBADDC0DEu);
}

}  // namespace
