/*
 * Checks the reader of UPT images: the header in its two layouts, the board word packed into the
 * full one, and the walk over the leaves. The file tests build Intel HEX text in memory, write it
 * to a fresh directory, open it and read the header. The leaf tests then pass that header to
 * read_upt_leaves, which takes the leaf count and start from it and hands each leaf to a callback.
 * Content is cut into records of many lengths, since record borders must not show in the result.
 */
#include "flash/upt_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flash_report.h"
#include "support/hex_image.h"
#include "support/process_runner.h"

namespace {

using hex_image::bytes;
using hex_image::cat;
using hex_image::upt_leaf;

const uint32_t FW_INFO = hex_image::info_word(0xC0, 0x11, 0x51, 0x06);  // QP52 1.21.1
const uint32_t EXT_INFO = hex_image::info_word(0x00, 0x00, 0x00, 0x06);
// The values 513 and 1000 need all ten bits of their fields, so a field cut to eight bits would
// show: 513 would read as 1.
const uint32_t BOARD = hex_image::board_word(513, 171, 9, 1000);

struct opened {
    temp_dir dir;
    fw_file file;
};

// Writes text as name in a fresh directory and opens it.
void open_text(opened& o, const std::string& text, const char* name = "leaves.upt") {
    std::string path = o.dir.file(name);
    write_file_bytes(path, text);
    ASSERT_EQ(open_fw_file(path.c_str(), o.file, SILENT_FLASH_REPORT), 0);
}

struct seen_leaf {
    uint32_t address;
    bytes value;
};

// Copies each leaf out, so the results do not depend on the reader's buffer after the call. The
// context must be a vector of seen_leaf, as the cast is unchecked.
void collect(void* context, uint32_t address, uint32_t size, const uint8_t* value) {
    static_cast<std::vector<seen_leaf>*>(context)->push_back({address, bytes(value, value + size)});
}
constexpr upt_leaf_ops COLLECT{.apply = collect};

TEST(UptFile, FullHeader) {
    hex_image::writer w;
    w.data(0, hex_image::upt_full_header(BOARD, 3, 0x20, FW_INFO, EXT_INFO));
    w.end_of_file();
    opened o;
    open_text(o, w.text);
    upt_header h{};
    ASSERT_EQ(read_upt_header(o.file, UPT_LAYOUT_FULL, h), 0);
    EXPECT_EQ(h.setup, 513);
    EXPECT_EQ(h.board, 171);
    EXPECT_EQ(h.device, 9);
    EXPECT_EQ(h.file_version, 1000);
    EXPECT_EQ(h.magic, 0xA5A5);
    EXPECT_EQ(h.leaf_count, 3u);
    EXPECT_EQ(h.leaf_start, 0x20u);
    EXPECT_EQ(h.identity.family, ZEQ_CHIP_FAMILY_QP52);
    EXPECT_EQ(h.identity.major, 1);
    EXPECT_EQ(h.identity.minor, 21);
    EXPECT_EQ(h.identity.build, 1);
    const uint8_t raw[8] = {0xC0, 0x11, 0x51, 0x06, 0x00, 0x00, 0x00, 0x06};
    // The raw bytes are the two info words one after the other, FW_INFO then EXT_INFO, in file
    // order.
    EXPECT_EQ(bytes(h.identity.raw, h.identity.raw + 8), bytes(raw, raw + 8));
    EXPECT_EQ(ftell(o.file.file), 0);
    // The same file has no short header.
    EXPECT_EQ(read_upt_header(o.file, UPT_LAYOUT_SHORT, h), 2);
    // A failed read rewinds too, so one layout can be tried after the other on the same open file.
    EXPECT_EQ(ftell(o.file.file), 0);
}

struct short_case {
    const char* name;
    uint32_t record_start;  // record holding 0x0FE4
    uint32_t record_length;
};

TEST(UptFile, ShortHeaderAtFixedAddress) {
    // The header at 0x0FE4 falls differently into the records in each row. From 0x0FE0 it starts
    // at the fifth byte of a record. From 0x0FE3 with two bytes per record, 0x0FE4 ends one record
    // and 0x0FE5 begins the next, which splits the magic.
    const short_case cases[] = {
        {"record at 0x0FE0, read from offset 4", 0x0FE0, 16},
        {"record starting at 0x0FE4", 0x0FE4, 16},
        {"magic split across records", 0x0FE3, 2},
        {"one byte per record", 0x0FE4, 1},
    };
    for (const short_case& c : cases) {
        SCOPED_TRACE(c.name);
        hex_image::writer w;
        w.record_length = c.record_length;
        // Filler from 0x0F00 up to the chosen record, so the header is not the first data in the
        // file. For 0x0FE0 that is 224 bytes, or 14 records of 16.
        w.data(0x0F00, hex_image::repeat(0x11, c.record_start - 0x0F00));
        bytes header = hex_image::upt_short_header(2, 0x1000, FW_INFO, EXT_INFO);
        w.data(c.record_start, cat({hex_image::repeat(0x22, 0x0FE4 - c.record_start), header}));
        w.end_of_file();
        opened o;
        open_text(o, w.text);
        upt_header h{};
        ASSERT_EQ(read_upt_header(o.file, UPT_LAYOUT_SHORT, h), 0);
        // The short layout carries no board word, so its four fields come back as 0.
        EXPECT_EQ(h.setup, 0);
        EXPECT_EQ(h.board, 0);
        EXPECT_EQ(h.device, 0);
        EXPECT_EQ(h.file_version, 0);
        EXPECT_EQ(h.leaf_count, 2u);
        EXPECT_EQ(h.leaf_start, 0x1000u);
        EXPECT_EQ(h.identity.family, ZEQ_CHIP_FAMILY_QP52);
        EXPECT_EQ(read_upt_header(o.file, UPT_LAYOUT_FULL, h), 2);
    }
}

struct header_failure {
    const char* name;
    std::string text;
    uint32_t tag;
};

TEST(UptFile, MalformedHeaders) {
    bytes full = hex_image::upt_full_header(BOARD, 1, 0x20, FW_INFO, EXT_INFO);
    // Puts the given text ahead of the first data record. Without eof the file just stops, which
    // is a different failure from an end-of-file record that comes too early.
    auto image = [](const bytes& data, bool eof, const std::string& before = "") {
        hex_image::writer w;
        w.text = before;
        w.data(0, data);
        if (eof) {
            w.end_of_file();
        }
        return w.text;
    };
    bytes wrong_magic = full;
    wrong_magic[5] = 0xA4;
    // The full header is 32 bytes, so a cut at 28 loses its last word and a cut at 30 leaves that
    // word half there. The checksum row is one digit away from a valid start address: its bytes
    // sum to 9, which needs F7 and not F8. The last row passes a tag that is neither layout.
    const header_failure cases[] = {
        {"wrong magic", image(wrong_magic, true), UPT_LAYOUT_FULL},
        {"end-of-file before the last reserved word", image(bytes(full.begin(), full.begin() + 28), true),
         UPT_LAYOUT_FULL},
        {"file ends before the header", image(bytes(full.begin(), full.begin() + 30), false), UPT_LAYOUT_FULL},
        {"line that is not a record", image(full, true, "garbage\n"), UPT_LAYOUT_FULL},
        {"checksum mismatch", image(full, true, ":0400000500000000F8\n"), UPT_LAYOUT_FULL},
        {"unknown record type", image(full, true, ":00000006FA\n"), UPT_LAYOUT_FULL},
        {"empty file", "", UPT_LAYOUT_FULL},
        {"short layout absent", image(full, true), UPT_LAYOUT_SHORT},
        {"unknown layout tag", image(full, true), 4},
    };
    for (const header_failure& c : cases) {
        SCOPED_TRACE(c.name);
        opened o;
        open_text(o, c.text);
        upt_header h{};
        EXPECT_EQ(read_upt_header(o.file, c.tag, h), 2);
        EXPECT_EQ(ftell(o.file.file), 0);
    }
}

// Blank lines, start addresses and extended segment addresses before the
// header are passed over.
TEST(UptFile, HeaderAfterBlankLinesAndAddressRecords) {
    const bytes full = hex_image::upt_full_header(BOARD, 1, 0x20, FW_INFO, EXT_INFO);
    for (const char* before : {"\n\r\n  \n", ":0400000500000000F7\n", ":0400000300000000F9\n", ":020000020000FC\n"}) {
        SCOPED_TRACE(before);
        hex_image::writer w;
        w.text = before;
        w.data(0, full);
        w.end_of_file();
        opened o;
        open_text(o, w.text);
        upt_header h{};
        ASSERT_EQ(read_upt_header(o.file, UPT_LAYOUT_FULL, h), 0);
        EXPECT_EQ(h.setup, 513);
        EXPECT_EQ(h.leaf_start, 0x20u);
    }
}

// Extended linear address records are accepted before and inside the header.
TEST(UptFile, HeaderAcrossRecordsAndAddressRecords) {
    hex_image::writer w;
    w.record_length = 3;  // every 4-byte field straddles two records
    w.extended_linear_address(0x0001);
    // The header stands at 0x10000 here and is found all the same, with leaf_start still given as
    // 0x20.
    w.data(0x10000, hex_image::upt_full_header(BOARD, 1, 0x20, FW_INFO, EXT_INFO));
    w.end_of_file();
    opened o;
    open_text(o, w.text);
    upt_header h{};
    ASSERT_EQ(read_upt_header(o.file, UPT_LAYOUT_FULL, h), 0);
    EXPECT_EQ(h.setup, 513);
    EXPECT_EQ(h.leaf_start, 0x20u);
    EXPECT_EQ(h.identity.family, ZEQ_CHIP_FAMILY_QP52);
}

// Builds a UPT file: full header at 0, leaf bytes from leaf_start, in records
// of record_length, then an end-of-file record.
std::string upt_file(uint32_t leaf_count, uint32_t leaf_start, const bytes& leaves, size_t record_length = 16) {
    hex_image::writer w;
    w.record_length = record_length;
    w.data(0, hex_image::upt_full_header(BOARD, leaf_count, leaf_start, FW_INFO, EXT_INFO));
    w.data(leaf_start, leaves);
    w.end_of_file();
    return w.text;
}

struct leaves_case {
    const char* name;
    std::string text;
    int status;
    std::vector<seen_leaf> expected;
};

TEST(UptFile, Leaves) {
    // With padding the leaves take 12, 16 and 12 bytes: 0x20 to 0x2B, 0x2C to 0x3B and 0x3C to
    // 0x47. In 16-byte records the second leaf therefore has its address in one record and its
    // size in the next.
    bytes three = cat({upt_leaf(0x00010100, {1, 2, 3}), upt_leaf(0x00020200, {4, 5, 6, 7, 8}),
                       upt_leaf(0x00030300, {9})});
    // Leaf records packed without the trailing pad of the value.
    bytes unaligned = cat({hex_image::words({0x00040400, 3}, hex_image::word_order::little), {0xA1, 0xA2, 0xA3},
                           {0xEE}, hex_image::words({0x00050500, 1}, hex_image::word_order::little), {0xB1}});
    bytes big_leaf = cat({hex_image::words({0x00060600, 4068}, hex_image::word_order::little),
                          hex_image::repeat(0x5C, 4068)});
    bytes zero_size = cat({upt_leaf(0x00010100, {1}), hex_image::words({0x00070700, 0}, hex_image::word_order::little)});
    bytes oversize = hex_image::words({0x00070700, 4069, 0, 0}, hex_image::word_order::little);
    std::string not_record = upt_file(3, 0x20, three);
    // Goes in front of the record at 0x0030. The first leaf is complete by then and the second is
    // not, so exactly one leaf is expected.
    not_record.insert(not_record.find(":100030"), "oops\n");

    // Running out of records before the leaf count is met is no error: the walk ends with 0 and
    // the leaves found so far. A malformed size or line gives 2, but leaves already passed to the
    // callback are not taken back, so a caller that acts on each leaf has acted on those.
    const leaves_case cases[] = {
        {"three leaves", upt_file(3, 0x20, three), 0,
         {{0x00010100, {1, 2, 3}}, {0x00020200, {4, 5, 6, 7, 8}}, {0x00030300, {9}}}},
        {"leaf count 2 of three: the third is never read", upt_file(2, 0x20, three), 0,
         {{0x00010100, {1, 2, 3}}, {0x00020200, {4, 5, 6, 7, 8}}}},
        {"leaf count above the leaves: stops at the end of the file", upt_file(9, 0x20, three), 0,
         {{0x00010100, {1, 2, 3}}, {0x00020200, {4, 5, 6, 7, 8}}, {0x00030300, {9}}}},
        {"leaf count 0 reads nothing", upt_file(0, 0x20, three), 0, {}},
        {"size 3 is followed by one skipped byte", upt_file(2, 0x20, unaligned), 0,
         {{0x00040400, {0xA1, 0xA2, 0xA3}}, {0x00050500, {0xB1}}}},
        {"leaf_start inside a record", upt_file(1, 0x24, upt_leaf(0x00010100, {7, 7})), 0,
         {{0x00010100, {7, 7}}}},
        {"records of 255 bytes", upt_file(3, 0x20, three, 255), 0,
         {{0x00010100, {1, 2, 3}}, {0x00020200, {4, 5, 6, 7, 8}}, {0x00030300, {9}}}},
        {"values straddle records of 4 bytes", upt_file(3, 0x20, three, 4), 0,
         {{0x00010100, {1, 2, 3}}, {0x00020200, {4, 5, 6, 7, 8}}, {0x00030300, {9}}}},
        {"largest leaf", upt_file(1, 0x20, big_leaf, 200), 0, {{0x00060600, hex_image::repeat(0x5C, 4068)}}},
        {"size 0 is malformed", upt_file(3, 0x20, zero_size), 2, {{0x00010100, {1}}}},
        {"size above 4068 is malformed", upt_file(1, 0x20, oversize), 2, {}},
        {"line that is not a record", not_record, 2, {{0x00010100, {1, 2, 3}}}},
        {"leaf_start beyond every record", upt_file(1, 0x8000, {}), 0, {}},
    };
    for (const leaves_case& c : cases) {
        SCOPED_TRACE(c.name);
        opened o;
        open_text(o, c.text);
        upt_header h{};
        ASSERT_EQ(read_upt_header(o.file, UPT_LAYOUT_FULL, h), 0);
        std::vector<seen_leaf> seen;
        // Starts at 99 so that a call that does not set the count fails, also in the rows that
        // expect no leaf.
        uint32_t count = 99;
        EXPECT_EQ(read_upt_leaves(o.file, h, COLLECT, &seen, count), c.status);
        EXPECT_EQ(count, seen.size());
        ASSERT_EQ(seen.size(), c.expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].address, c.expected[i].address) << i;
            EXPECT_EQ(seen[i].value, c.expected[i].value) << i;
        }
    }
}

// With records whose lengths are not multiples of 4, a field that straddles
// two records is read from both.
TEST(UptFile, AlignmentCountsWithinRecords) {
    hex_image::writer w;
    w.data(0, hex_image::upt_full_header(BOARD, 1, 0x20, FW_INFO, EXT_INFO));
    // Record 1 at 0x20: 6 bytes: leaf_address (4) + first 2 bytes of leaf_size.
    w.record(0, 0x20, {0x00, 0x01, 0x00, 0x00, 0x02, 0x00});
    // Record 2: rest of leaf_size, then value bytes (not aligned).
    w.record(0, 0x26, {0x00, 0x00, 0xC1, 0xC2});
    w.end_of_file();
    opened o;
    open_text(o, w.text);
    upt_header h{};
    ASSERT_EQ(read_upt_header(o.file, UPT_LAYOUT_FULL, h), 0);
    std::vector<seen_leaf> seen;
    uint32_t count = 0;
    ASSERT_EQ(read_upt_leaves(o.file, h, COLLECT, &seen, count), 0);
    ASSERT_EQ(seen.size(), 1u);
    // The address bytes 00 01 00 00 are little-endian 0x100. The size is 02 00 from the first
    // record and 00 00 from the second, so 2, and the value begins at 0x28.
    EXPECT_EQ(seen[0].address, 0x00000100u);
    EXPECT_EQ(seen[0].value, (bytes{0xC1, 0xC2}));
}

// Leaf fields begin at multiples of 4 of their address, wherever the records
// begin: records of 254 or 13 bytes read the same leaves as aligned ones.
TEST(UptFile, LeavesAlignedByAddressWhateverTheRecordLengths) {
    bytes leaves;
    std::vector<seen_leaf> expected;
    for (uint32_t i = 0; i < 12; ++i) {
        // The sizes run 1, 6, 2, 7, 3, 8, 4, 9, 5 and then 1, 6, 2, so each length from 1 to 9 and
        // each padding from 0 to 3 bytes occurs.
        const uint32_t size = 1 + (i * 5) % 9;
        const bytes address = hex_image::words({0x00010000u + i}, hex_image::word_order::little);
        const bytes length = hex_image::words({size}, hex_image::word_order::little);
        leaves.insert(leaves.end(), address.begin(), address.end());
        leaves.insert(leaves.end(), length.begin(), length.end());
        bytes value;
        // The high hex digit is the leaf and the low one the position, so a misplaced byte tells
        // where it came from.
        for (uint32_t k = 0; k < size; ++k) value.push_back(static_cast<uint8_t>(i * 16 + k));
        leaves.insert(leaves.end(), value.begin(), value.end());
        while (leaves.size() % 4 != 0) leaves.push_back(0xEE);
        expected.push_back({0x00010000u + i, value});
    }
    for (size_t record_length : {16, 13, 250, 254, 255}) {
        SCOPED_TRACE(record_length);
        hex_image::writer w;
        w.record_length = record_length;
        // Header and leaves form one run of 204 bytes, so leaf_start 0x20 need not be a record
        // border. With 13-byte records it lies inside the one from 0x1A to 0x26, and records of
        // 250 bytes or more hold everything.
        bytes all = hex_image::upt_full_header(BOARD, 12, 0x20, FW_INFO, EXT_INFO);
        all.insert(all.end(), leaves.begin(), leaves.end());
        w.data(0, all);
        w.end_of_file();
        opened o;
        open_text(o, w.text);
        upt_header h{};
        ASSERT_EQ(read_upt_header(o.file, UPT_LAYOUT_FULL, h), 0);
        std::vector<seen_leaf> seen;
        uint32_t count = 0;
        ASSERT_EQ(read_upt_leaves(o.file, h, COLLECT, &seen, count), 0);
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].address, expected[i].address) << i;
            EXPECT_EQ(seen[i].value, expected[i].value) << i;
        }
    }
}

TEST(UptFile, BoardWord) {
    // All bits set gives the largest value of each field: 10, 8, 4 and 10 bits, which together
    // fill the 32-bit word.
    board_description b = decode_board_word(0xFFFFFFFF);
    EXPECT_EQ(b.setup, 1023);
    EXPECT_EQ(b.board, 255);
    EXPECT_EQ(b.device, 15);
    EXPECT_EQ(b.file_version, 1023);
    b = decode_board_word(hex_image::board_word(1, 2, 3, 4));
    EXPECT_EQ(b.setup, 1);
    EXPECT_EQ(b.board, 2);
    EXPECT_EQ(b.device, 3);
    EXPECT_EQ(b.file_version, 4);
}

}  // namespace
