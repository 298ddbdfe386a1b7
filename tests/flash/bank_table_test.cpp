#include "flash/bank_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flash_report.h"
#include "support/hex_image.h"
#include "support/process_runner.h"

namespace {

using hex_image::bank_spec;
using hex_image::bytes;
using hex_image::cat;
using hex_image::word_order;

// The word order that a .hex file is read in.
const word_order BIG = word_order::big;
// The word order that an .ihex file is read in.
const word_order LITTLE = word_order::little;

// QN63 2.3.4 and a QP7500 identity, as FW info and Extended FW info words.
const uint32_t QN63_FW = hex_image::info_word(0xD0, 0x20, 0x34, 0x00);
// An identity is the FW info word followed by the Extended one, so this pair reads as
// D020340000000000.
const uint32_t QN63_EXT = hex_image::info_word(0x00, 0x00, 0x00, 0x00);
const uint32_t QP7500_FW = hex_image::info_word(0xC0, 0x11, 0x51, 0x06);
// Not zero, so that a reader that skips the Extended word or swaps the two is noticed: the pair
// must read C011510600001A06.
const uint32_t QP7500_EXT = hex_image::info_word(0x00, 0x00, 0x1A, 0x06);
const uint32_t QN41_FW = hex_image::info_word(0x40, 0x12, 0x30, 0x10);
// The four values return as setup, board, device and file_version of an entry with a full UPT
// header; the other entries expect 0 there.
const uint32_t BOARD = hex_image::board_word(513, 171, 9, 1000);

constexpr uint32_t FW_BANK = 0x00000001;
// Banks given with this word expect is_upt to be 1. The expected number comes from the place in
// the table, not from this word: the same word is used for a second bank and for a third one.
constexpr uint32_t UPT_BANK = 0x00010002;

// Table entries are numbered from 1, and the layouts without a table give a single entry numbered
// 0 with size 0. When exists is 0 the identity is all zeros, though a table entry keeps its start
// and size.
struct expected_entry {
    uint32_t number;
    uint32_t is_upt;
    uint32_t parent;
    uint32_t start;
    uint32_t size;
    uint8_t exists;
    const char* raw;  // 16 hex digits of the identity
    uint16_t setup;
    uint8_t board;
    uint8_t device;
    uint16_t file_version;
};

// Eight bytes give 16 digits, and the seventeenth character is the terminator.
std::string raw_hex(const fw_identity& id) {
    char text[17];
    for (int i = 0; i < 8; ++i) {
        // Each call writes two digits and a terminator, which the next pair overwrites.
        snprintf(text + 2 * i, 3, "%02X", id.raw[i]);
    }
    return text;
}

// The file name matters only for its extension, which decides how the same text is read. An
// expected status of 2 goes with no entries at all.
struct describe_case {
    const char* name;
    const char* file_name;
    std::string text;
    int status;
    std::vector<expected_entry> entries;
};

// Bank 1 is firmware at 0x100 and bank 2 an UPT bank at 0x200 whose parent is bank 1. A
// header_length other than the default spoils the table but leaves the MagicNumber valid, so
// another layout has to take over.
std::string two_bank_image(word_order order, int64_t header_length = -1) {
    hex_image::writer w;
    w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x100, 0x100}, {UPT_BANK, 1, 0x200, 0x80}}, order, 0xBADDC0DE,
                                    header_length));
    // The header takes 20 bytes, and 12 bytes of FF behind it fill up to 32, as bank contents
    // would.
    w.data(0x100, cat({hex_image::fw_header(QN63_FW, QN63_EXT, order), hex_image::repeat(0xFF, 12)}));
    w.data(0x200, hex_image::upt_full_header(BOARD, 0, 0x20, QP7500_FW, QP7500_EXT, order));
    w.end_of_file();
    return w.text;
}

// Adds the closing record to the writer itself, so it is called once and after all data.
std::string with_eof(hex_image::writer& w) {
    w.end_of_file();
    return w.text;
}

// Each block builds its image with a writer of its own, so that record lengths and address
// settings do not carry over to the next case. The status and entries beside each image are what
// DescribeTable demands.
std::vector<describe_case> describe_cases() {
    std::vector<describe_case> cases;
    cases.push_back({"two banks, big-endian .hex", "fw.hex", two_bank_image(BIG), 0,
                     {{1, 0, 0, 0x100, 0x100, 1, "D020340000000000", 0, 0, 0, 0},
                      {2, 1, 1, 0x200, 0x80, 1, "C011510600001A06", 513, 171, 9, 1000}}});
    cases.push_back({"two banks, little-endian .ihex", "fw.ihex", two_bank_image(LITTLE), 0,
                     {{1, 0, 0, 0x100, 0x100, 1, "D020340000000000", 0, 0, 0, 0},
                      {2, 1, 1, 0x200, 0x80, 1, "C011510600001A06", 513, 171, 9, 1000}}});
    // Header length 52 fails the table; the start header reads offsets 12 and 16.
    cases.push_back({"header length 52: start header", "fw.hex", two_bank_image(BIG, 52), 0,
                     {{0, 0, 0, 0, 0, 1, "0000000000000002", 0, 0, 0, 0}}});
    {
        hex_image::writer w;
        w.data(0, hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG, 0xDEADBEAF));
        cases.push_back({"start header with the second magic", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0, 0, 1, "C011510600001A06", 0, 0, 0, 0}}});
    }
    {
        // DE C0 DD BA: in .hex the word 0xDEC0DDBA, in .ihex 0xBADDC0DE.
        hex_image::writer w;
        // Placed at 0x10000 to show that a start header is looked for at the first data of the
        // image, not at address 0; the .ihex case expects that start address.
        w.data(0x10000, hex_image::fw_header(QP7500_FW, QP7500_EXT, LITTLE));
        // Kept in a variable so that both cases read identical bytes and differ only in the
        // extension.
        std::string text = with_eof(w);
        cases.push_back({"little-endian header in a .hex file: no magic", "fw.hex", text, 0,
                         {{0, 0, 0, 0, 0, 0, "0000000000000000", 0, 0, 0, 0}}});
        cases.push_back({"the same bytes in .ihex", "fw.ihex", text, 0,
                         {{0, 0, 0, 0x10000, 0, 1, "C011510600001A06", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        w.data(0, hex_image::repeat(0x00, 64));
        // Nothing in this file covers the fixed addresses, so the last layouts report one entry
        // that does not exist, with status 0. Data there without a MagicNumber gives status 2
        // instead, as a later case shows.
        cases.push_back({"no description: QN41 entry not found", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0, 0, 0, "0000000000000000", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        // Four words from 0xBFFD0 put the MagicNumber at 0xBFFDC. The entry starts at the Extended
        // word, 0xBFFD4, although the identity begins with the FW word behind it.
        w.data(0x000BFFD0, hex_image::words({0, QN41_FW + 0, QN41_FW, 0xDEADBEAF}, BIG));
        std::string text = with_eof(w);
        // Extended FW info 0x40123010 at 0xBFFD4, FW info at 0xBFFD8.
        cases.push_back({"QN41 header at 0xBFFDC", "fw.hex", text, 0,
                         {{0, 0, 0, 0xBFFD4, 0, 1, "4012301040123010", 0, 0, 0, 0}}});
    }
    {
        // The upper address bits are masked to 0x3F: 0x400B reads as 0x000B.
        hex_image::writer w;
        // Stops the writer from adding address records of its own, so that the one written by hand
        // applies.
        w.extended_addresses = false;
        w.extended_linear_address(0x400B);
        // 0x400B & 0x3F is 0x0B, so offset 0xFFD4 lands at 0xBFFD4. The two info words differ
        // here, which shows their order: 40123010 comes first in the identity and 11223344 second.
        w.record(0, 0xFFD4, hex_image::words({0x11223344, QN41_FW, 0xBADDC0DE}, BIG));
        cases.push_back({"QN41 header under a masked extended address", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0xBFFD4, 0, 1, "4012301011223344", 0, 0, 0, 0}}});
    }
    {
        // Lower words in an earlier record than the MagicNumber, which itself
        // straddles two records.
        hex_image::writer w;
        w.data(0x000BFFD4, hex_image::words({0x00000000, QN41_FW}, BIG));
        // The MagicNumber BADDC0DE is split in the middle, two bytes in each record.
        w.data(0x000BFFDC, {0xBA, 0xDD});
        w.data(0x000BFFDE, {0xC0, 0xDE});
        cases.push_back({"QN41 words spread over records", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0xBFFD4, 0, 1, "4012301000000000", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        // The third word lies at 0x2008. It is accepted only because the word at 0xBFFDC,
        // 0x12345678, is no MagicNumber. The entry starts two words lower, at 0x2000.
        w.data(0x00002000, hex_image::words({0x00000000, 0x12345678, 0xBADDC0DE}, BIG));
        w.data(0x000BFFD0, hex_image::words({0, 0, 0, 0x12345678}, BIG));
        cases.push_back({"not a magic at 0xBFFDC, BRESKA header at 0x2008", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0x2000, 0, 1, "1234567800000000", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        w.data(0x00002000, hex_image::words({0, 0, 0x12345678}, BIG));
        // Both fixed addresses hold data and neither holds a MagicNumber, so the file is refused
        // rather than described as not found.
        w.data(0x000BFFD0, hex_image::words({0, 0, 0, 0x12345678}, BIG));
        cases.push_back({"no magic at either fixed address", "fw.hex", with_eof(w), 2, {}});
    }
    {
        hex_image::writer w;
        // A valid table without entries is an answer in itself: the status is 0, the count is 0
        // and no other layout is tried.
        w.data(0, hex_image::bank_table({}, BIG));
        cases.push_back({"bank count 0 describes no banks", "fw.hex", with_eof(w), 0, {}});
    }
    {
        // Bank 2's header is not covered by any record; bank 3 still is.
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x100, 0x100}, {FW_BANK, 0, 0x1000, 0x2000},
                                         {FW_BANK, 0, 0x4000, 0x100}},
                                        BIG));
        w.data(0x100, hex_image::fw_header(QN63_FW, 0, BIG));
        // The record starts 0x800 bytes into the bank, past the 20 bytes where its header would
        // be. Data inside a bank is not enough to mark it as existing.
        w.data(0x1800, hex_image::repeat(0xEE, 32));  // bank 2's body, not its header
        w.data(0x4000, hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG));
        cases.push_back({"a bank not in the file", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x100, 0x100, 1, "D020340000000000", 0, 0, 0, 0},
                          {2, 0, 0, 0x1000, 0x2000, 0, "0000000000000000", 0, 0, 0, 0},
                          {3, 0, 0, 0x4000, 0x100, 1, "C011510600001A06", 0, 0, 0, 0}}});
    }
    {
        // Headers that straddle records, two banks in one record, a header right
        // after the table in the table's own record.
        hex_image::writer w;
        // Seven bytes are shorter than the table and each header, so every one of them has to be
        // put together from several records.
        w.record_length = 7;
        // A table is 20 bytes and 16 more for each bank, so three banks end at 68 = 0x44, where
        // the first header begins. The next two follow at 0x58 and 0x6C.
        w.data(0, cat({hex_image::bank_table({{FW_BANK, 0, 0x44, 0x14}, {FW_BANK, 0, 0x58, 0x14},
                                              {UPT_BANK, 2, 0x6C, 0x40}},
                                             BIG),
                       hex_image::fw_header(QN63_FW, 0, BIG),
                       hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG),
                       hex_image::upt_full_header(BOARD, 0, 0, QN63_FW, 0, BIG)}));
        cases.push_back({"headers across records of 7 bytes", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x44, 0x14, 1, "D020340000000000", 0, 0, 0, 0},
                          {2, 0, 0, 0x58, 0x14, 1, "C011510600001A06", 0, 0, 0, 0},
                          {3, 1, 2, 0x6C, 0x40, 1, "D020340000000000", 513, 171, 9, 1000}}});
    }
    {
        hex_image::writer w;
        // The table takes 20 + 2 * 16 = 52 bytes, and 12 zeros fill the first record up to 64. The
        // second record then holds both headers, at its offsets 0 and 20, so one record has to
        // serve two banks.
        w.record_length = 64;
        w.data(0, cat({hex_image::bank_table({{FW_BANK, 0, 0x40, 0x14}, {FW_BANK, 0, 0x54, 0x14}}, BIG),
                       hex_image::repeat(0, 12), hex_image::fw_header(QN63_FW, 0, BIG),
                       hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG)}));
        cases.push_back({"two headers in one record", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x40, 0x14, 1, "D020340000000000", 0, 0, 0, 0},
                          {2, 0, 0, 0x54, 0x14, 1, "C011510600001A06", 0, 0, 0, 0}}});
    }
    {
        // The last bank's header has been read: the rest is not looked at.
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x100, 0x14}}, BIG));
        w.data(0x100, hex_image::fw_header(QN63_FW, 0, BIG));
        w.raw("not a record");
        cases.push_back({"reading ends at the last bank's header", "fw.hex", w.text, 0,
                         {{1, 0, 0, 0x100, 0x14, 1, "D020340000000000", 0, 0, 0, 0}}});
    }
    {
        // A bank header cut short by the end-of-file record is not found.
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x100, 0x14}, {FW_BANK, 0, 0x200, 0x14}}, BIG));
        w.data(0x100, hex_image::fw_header(QN63_FW, 0, BIG));
        // Sixteen of the 20 bytes that a header needs.
        w.data(0x200, bytes(16, 0x77));
        cases.push_back({"bank header cut short", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x100, 0x14, 1, "D020340000000000", 0, 0, 0, 0},
                          {2, 0, 0, 0x200, 0x14, 0, "0000000000000000", 0, 0, 0, 0}}});
    }
    {
        // Behind a valid MagicNumber, a header or table cut short by the
        // end-of-file record is no description, by any layout.
        hex_image::writer w;
        bytes table = hex_image::bank_table({{FW_BANK, 0, 0x100, 0x14}, {FW_BANK, 0, 0x200, 0x14}}, BIG);
        // 40 of 52 bytes: the table's 20, the first entry's 16 and 4 bytes of the second entry.
        table.resize(40);
        w.data(0, table);
        cases.push_back({"table cut after its first entry", "fw.hex", with_eof(w), 2, {}});
    }
    {
        hex_image::writer w;
        bytes table = hex_image::bank_table({{FW_BANK, 0, 0x100, 0x14}}, BIG);
        // Less than the 20 bytes in front of the entries, so not even the number of banks can be
        // relied on.
        table.resize(12);
        w.data(0, table);
        cases.push_back({"table header cut after 12 bytes", "fw.hex", with_eof(w), 2, {}});
    }
    {
        hex_image::writer w;
        bytes header = hex_image::fw_header(QN63_FW, 0, BIG);
        header.resize(8);
        w.data(0, header);
        cases.push_back({"single header cut after 8 bytes", "fw.hex", with_eof(w), 2, {}});
    }
    {
        hex_image::writer w;
        // The MagicNumber is complete and commits the reader to this file's start. The three-byte
        // case below lacks it and therefore ends with status 0 instead of 2.
        w.data(0, bytes{0xBA, 0xDD, 0xC0, 0xDE, 0, 0});
        cases.push_back({"start header cut after 6 bytes", "fw.hex", with_eof(w), 2, {}});
    }
    {
        // Fewer than four bytes: no valid MagicNumber, so the other layouts
        // are tried.
        hex_image::writer w;
        w.data(0, bytes{0xBA, 0xDD, 0xC0});
        cases.push_back({"three bytes only", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0, 0, 0, "0000000000000000", 0, 0, 0, 0}}});
    }
    {
        // A record out of order inside bank 1 does not give bank 1 up.
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x1000, 0x1000}, {FW_BANK, 0, 0x2000, 0x1000}}, BIG));
        // Bank 1 covers 0x1000 to 0x1FFF. This record is past its header but still inside it and
        // short of bank 2, so the search for the header has to go on.
        w.data(0x1800, hex_image::repeat(0xEE, 16));
        w.data(0x1000, hex_image::fw_header(QN63_FW, 0, BIG));
        w.data(0x2000, hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG));
        cases.push_back({"a record inside bank 1 before its header", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x1000, 0x1000, 1, "D020340000000000", 0, 0, 0, 0},
                          {2, 0, 0, 0x2000, 0x1000, 1, "C011510600001A06", 0, 0, 0, 0}}});
    }
    {
        // Bank 2 lies inside bank 1, whose header is missing: a record that
        // reaches bank 2 gives bank 1 up.
        hex_image::writer w;
        // Bank 1 covers 0x1000 to 0x10FFF and so contains all of bank 2.
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x1000, 0x10000}, {FW_BANK, 0, 0x2000, 0x1000}}, BIG));
        // Still below bank 2, so bank 1 is not given up yet; that happens with the record at
        // 0x2000.
        w.data(0x1F00, hex_image::repeat(0xEE, 16));
        w.data(0x2000, hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG));
        cases.push_back({"nested bank, the outer header missing", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x1000, 0x10000, 0, "0000000000000000", 0, 0, 0, 0},
                          {2, 0, 0, 0x2000, 0x1000, 1, "C011510600001A06", 0, 0, 0, 0}}});
    }
    {
        // The outer bank's header present: both are found.
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x1000, 0x10000}, {FW_BANK, 0, 0x2000, 0x1000}}, BIG));
        w.data(0x1000, hex_image::fw_header(QN63_FW, 0, BIG));
        // This record also lies inside bank 1, but that header has been read by now and must not
        // be lost.
        w.data(0x2000, hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG));
        cases.push_back({"nested banks, both headers", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x1000, 0x10000, 1, "D020340000000000", 0, 0, 0, 0},
                          {2, 0, 0, 0x2000, 0x1000, 1, "C011510600001A06", 0, 0, 0, 0}}});
    }
    {
        // Banks out of order within one record: each header is read where it
        // lies in the record.
        hex_image::writer w;
        // The table names the higher address first, while the data below comes in address order.
        // The entries keep the order of the table.
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x1060, 0x20}, {FW_BANK, 0, 0x1040, 0x20}}, BIG));
        w.record_length = 64;
        // The first header and 12 zeros make 32 bytes, so bank 2 lies at offset 0 of this record
        // and bank 1 at offset 32, which is 0x1060.
        w.data(0x1040, cat({hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG), hex_image::repeat(0, 12),
                            hex_image::fw_header(QN63_FW, 0, BIG), hex_image::repeat(0, 12)}));
        cases.push_back({"two banks in one record, in descending order", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x1060, 0x20, 1, "D020340000000000", 0, 0, 0, 0},
                          {2, 0, 0, 0x1040, 0x20, 1, "C011510600001A06", 0, 0, 0, 0}}});
    }
    {
        // The table in records at 0x0000, 0x7000 and 0x7800; the bank headers
        // follow at lower addresses.
        bytes table = hex_image::bank_table({{FW_BANK, 0, 0x1000, 0x100}, {UPT_BANK, 1, 0x2000, 0x80}}, BIG);
        hex_image::writer w;
        // The 52 bytes are cut into 16, 24 and 12. The pieces have to be joined in the order of
        // the records, because their addresses leave wide gaps between them.
        w.data(0x0000, bytes(table.begin(), table.begin() + 16));
        w.data(0x7000, bytes(table.begin() + 16, table.begin() + 40));
        w.data(0x7800, bytes(table.begin() + 40, table.end()));
        // Lower than the last table record at 0x7800: finishing the table there must not make the
        // reader treat this bank as passed.
        w.data(0x1000, hex_image::fw_header(QN63_FW, 0, BIG));
        w.data(0x2000, hex_image::upt_full_header(BOARD, 0, 0x20, QP7500_FW, QP7500_EXT, BIG));
        cases.push_back({"table split across records at 0x0000, 0x7000, 0x7800", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x1000, 0x100, 1, "D020340000000000", 0, 0, 0, 0},
                          {2, 1, 1, 0x2000, 0x80, 1, "C011510600001A06", 513, 171, 9, 1000}}});
    }
    {
        // The same with the rest of the last table record holding data.
        bytes table = hex_image::bank_table({{FW_BANK, 0, 0x1000, 0x100}, {FW_BANK, 0, 0x7900, 0x100}}, BIG);
        hex_image::writer w;
        // Keeps the pieces of 24 and 20 bytes in one record each.
        w.record_length = 32;
        w.data(0x0000, bytes(table.begin(), table.begin() + 16));
        w.data(0x7000, bytes(table.begin() + 16, table.begin() + 40));
        // Twelve bytes finish the table, and the 8 bytes of AA behind them are image data that
        // must not be taken for a further entry.
        w.data(0x7800, cat({bytes(table.begin() + 40, table.end()), hex_image::repeat(0xAA, 8)}));
        w.data(0x1000, hex_image::fw_header(QN63_FW, 0, BIG));
        w.data(0x7900, hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG));
        cases.push_back({"split table, its last record longer", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x1000, 0x100, 1, "D020340000000000", 0, 0, 0, 0},
                          {2, 0, 0, 0x7900, 0x100, 1, "C011510600001A06", 0, 0, 0, 0}}});
    }
    {
        // Start-address records carry no image data and are passed over:
        // the table reader goes on to the end-of-file record.
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x100, 0x14}, {FW_BANK, 0, 0x200, 0x14}}, BIG));
        w.data(0x100, hex_image::fw_header(QN63_FW, 0, BIG));
        // Types 3 and 5 are the start segment and start linear address records of Intel HEX. Bank
        // 2 is still missing at this point, so the reader does get as far as these records.
        w.record(3, 0, {0x00, 0x00, 0x01, 0x00});
        w.record(5, 0, {0x00, 0x00, 0x01, 0x00});
        cases.push_back({"a bank missing, start address records at the end", "fw.hex", with_eof(w), 0,
                         {{1, 0, 0, 0x100, 0x14, 1, "D020340000000000", 0, 0, 0, 0},
                          {2, 0, 0, 0x200, 0x14, 0, "0000000000000000", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        // Comes before any data, so a reader that took its bytes for the start of the image would
        // miss the header at the fixed address.
        w.record(5, 0, {0x00, 0x00, 0x01, 0x00});
        w.data(0x000BFFD0, hex_image::words({0, QN41_FW + 0, QN41_FW, 0xDEADBEAF}, BIG));
        cases.push_back({"start linear address before a QN41 header", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0xBFFD4, 0, 1, "4012301040123010", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        // The header is complete before the text runs out, so the missing end-of-file record does
        // no harm.
        w.data(0, hex_image::fw_header(QN63_FW, 0, BIG));
        cases.push_back({"no end-of-file record after a QN41 search", "fw.hex", w.text, 0,
                         {{0, 0, 0, 0, 0, 1, "D020340000000000", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        // With no header found, the reader needs the end-of-file record to know that it has seen
        // the whole image. Without one the file is refused, while the 64 zero bytes with one are
        // described as not found.
        w.data(0, hex_image::repeat(0, 16));
        cases.push_back({"no end-of-file record and no header", "fw.hex", w.text, 2, {}});
    }
    {
        hex_image::writer w;
        w.data(0, hex_image::repeat(0, 16));
        // Intel HEX defines the types 0 to 5. Another type makes the file unreadable instead of
        // being passed over like the start addresses.
        w.record(6, 0, {0, 0, 0, 0});
        cases.push_back({"unknown record type", "fw.hex", with_eof(w), 2, {}});
    }
    {
        hex_image::writer w;
        // The segment 0x1000 times 16 gives the base 0x10000, which is where the entry is expected
        // although the data is written at 0.
        w.record(2, 0, {0x10, 0x00});
        w.data(0, hex_image::fw_header(QN63_FW, 0, BIG));
        // An extended segment address sets the base to segment x 16.
        cases.push_back({"extended segment address record", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0x10000, 0, 1, "D020340000000000", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        w.raw("");
        w.data(0, hex_image::fw_header(QN63_FW, 0, BIG));
        cases.push_back({"blank line is passed over", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0, 0, 1, "D020340000000000", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        // The largest length that the record's one length byte can state. The 300 bytes become
        // records of 255 and 45.
        w.record_length = 255;
        w.data(0, hex_image::repeat(0, 300));
        cases.push_back({"255-byte records are read whole", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0, 0, 0, "0000000000000000", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        // One below the limit, which gives records of 254 and 46 bytes and must end the same way.
        w.record_length = 254;
        w.data(0, hex_image::repeat(0, 300));
        cases.push_back({"254-byte records", "fw.hex", with_eof(w), 0,
                         {{0, 0, 0, 0, 0, 0, "0000000000000000", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        // The full header carries the board word, so the board fields are filled in. The entry is
        // numbered 0 because no table lists it.
        w.data(0, hex_image::upt_full_header(BOARD, 1, 0x20, QP7500_FW, QP7500_EXT));
        cases.push_back({"UPT file, full header", "leaves.upt", with_eof(w), 0,
                         {{0, 1, 0, 0, 0, 1, "C011510600001A06", 513, 171, 9, 1000}}});
    }
    {
        hex_image::writer w;
        // The short header has no board word, so those fields stay 0. The entry's start is 0 as
        // well, although the header lies at 0x0FE4. The upper-case extension must select UPT
        // reading too.
        w.data(0x0FE4, hex_image::upt_short_header(1, 0x1000, QP7500_FW, QP7500_EXT));
        cases.push_back({"UPT file, short header", "leaves.UPT", with_eof(w), 0,
                         {{0, 1, 0, 0, 0, 1, "C011510600001A06", 0, 0, 0, 0}}});
    }
    {
        hex_image::writer w;
        // The same 64 zero bytes give status 0 in a .hex file. An UPT file has no other layouts to
        // fall back on and is refused.
        w.data(0, hex_image::repeat(0, 64));
        cases.push_back({"UPT file without a header", "leaves.upt", with_eof(w), 2, {}});
    }
    return cases;
}

TEST(BankTable, DescribeTable) {
    for (const describe_case& c : describe_cases()) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        std::string path = dir.file(c.file_name);
        write_file_bytes(path, c.text);
        image_description d{};
        EXPECT_EQ(describe_fw_file(path.c_str(), d, SILENT_FLASH_REPORT), c.status);
        EXPECT_EQ(d.count, c.entries.size());
        for (size_t i = 0; i < c.entries.size() && i < d.count; ++i) {
            SCOPED_TRACE(i);
            const expected_entry& e = c.entries[i];
            const bank_entry& b = d.entries[i];
            EXPECT_EQ(b.number, e.number);
            EXPECT_EQ(b.is_upt, e.is_upt);
            EXPECT_EQ(b.ParentBankNumber, e.parent);
            EXPECT_EQ(b.StartAddress, e.start);
            EXPECT_EQ(b.Size, e.size);
            EXPECT_EQ(b.exists, e.exists);
            EXPECT_EQ(raw_hex(b.identity), e.raw);
            EXPECT_EQ(b.setup, e.setup);
            EXPECT_EQ(b.board, e.board);
            EXPECT_EQ(b.device, e.device);
            EXPECT_EQ(b.file_version, e.file_version);
        }
    }
}

// Each layout read on its own from the file's start.
TEST(BankTable, SingleLayouts) {
    temp_dir dir;
    std::string path = dir.file("fw.hex");
    write_file_bytes(path, two_bank_image(BIG));
    struct layout_case {
        uint32_t tag;
        int status;
        uint32_t count;
    };
    const layout_case cases[] = {
        {LAYOUT_BANK_TABLE, 0, 2},   {LAYOUT_START_HEADER, 0, 1}, {LAYOUT_QN41_FIXED, 0, 1},
        {LAYOUT_BRESKA_FIXED, 0, 1}, {0, 2, 0},                   {7, 2, 0},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.tag);
        fw_file file;
        ASSERT_EQ(open_fw_file(path.c_str(), file, SILENT_FLASH_REPORT), 0);
        image_description d{};
        EXPECT_EQ(read_bank_table(file, c.tag, d, SILENT_FLASH_REPORT), c.status);
        EXPECT_EQ(d.count, c.count);
    }
}

TEST(BankTable, MoreThanEightBanks) {
    std::vector<bank_spec> banks;
    for (uint32_t i = 0; i < 10; ++i) {
        banks.push_back({FW_BANK, 0, 0x1000 * (i + 1), 0x100});
    }
    hex_image::writer w;
    w.data(0, hex_image::bank_table(banks, BIG));
    for (uint32_t i = 0; i < 10; ++i) {
        w.data(0x1000 * (i + 1), hex_image::fw_header(QN63_FW + i, 0, BIG));
    }
    w.end_of_file();
    temp_dir dir;
    std::string path = dir.file("fw.hex");
    write_file_bytes(path, w.text);
    image_description d{};
    ASSERT_EQ(describe_fw_file(path.c_str(), d, SILENT_FLASH_REPORT), 0);
    ASSERT_EQ(d.count, 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(d.entries[i].number, i + 1);
        EXPECT_EQ(d.entries[i].exists, 1);
        EXPECT_EQ(d.entries[i].identity.raw[3], i);
    }
}

TEST(BankTable, FirstFoundIdentity) {
    image_description d{};
    fw_identity id;
    // An empty description has no identity to give.
    EXPECT_FALSE(first_found_identity(d, id));
    d.count = 3;
    // This entry has an identity, but its exists stays 0, so it must be passed over.
    d.entries[0].identity.raw[0] = 0x11;
    d.entries[1].identity.raw[0] = 0x22;
    d.entries[1].exists = 1;
    d.entries[2].identity.raw[0] = 0x33;
    d.entries[2].exists = 1;
    ASSERT_TRUE(first_found_identity(d, id));
    // Entries 1 and 2 both exist, and the earlier one wins.
    EXPECT_EQ(id.raw[0], 0x22);
    d.entries[1].exists = 0;
    d.entries[2].exists = 0;
    // A value that could only be left over from before the call: the failed call must clear the
    // identity, so that no caller goes on with an old one.
    id.raw[0] = 0x99;
    EXPECT_FALSE(first_found_identity(d, id));
    EXPECT_EQ(id.raw[0], 0x00);
}

}  // namespace
