// EXTRACT-FW through the real binary: the listing of every layout, byte for
// byte, with the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/hex_image.h"
#include "support/process_runner.h"

namespace {

using hex_image::bank_spec;
using hex_image::bytes;
using hex_image::cat;
using hex_image::word_order;

// Images are built in memory as Intel HEX text, written to a temporary directory and listed by the
// real binary, whose output and exit status are then compared. Most cases are rows of one table:
// each row carries the file's name, text, expected output and status, and a single test runs them
// in turn. The file name matters as much as the content, since its extension selects the format
// and the word order. Addresses in a bank table must agree with the addresses at which the headers
// are written, or the bank counts as missing. Two cases that do not fit the table, a directory and
// an image with too many banks, have tests of their own.
const word_order BIG = word_order::big;
const word_order LITTLE = word_order::little;

// The expected versions can be read off the word's hex digits: in D0203400 digits two and three
// give 2, four and five give 3 and the sixth gives 4, so 2.3.4. In the same way 12345678 gives
// 0x23, 0x45 and 6, printed as 35.69.6. In brackets the listing shows this word followed by the
// extension word.
const uint32_t QN63_FW = hex_image::info_word(0xD0, 0x20, 0x34, 0x00);      // QN63 2.3.4
const uint32_t QP7500_FW = hex_image::info_word(0xC0, 0x11, 0x51, 0x06);    // with the extension below
// The extension changes both name and version: C0115106 with this one is listed as QP7500
// 1.21.161, with QP52_EXT below as QP52 1.21.1.
const uint32_t QP7500_EXT = hex_image::info_word(0x00, 0x00, 0x1A, 0x06);
const uint32_t QP52_EXT = hex_image::info_word(0x00, 0x00, 0x00, 0x06);
const uint32_t QN41_TX_FW = hex_image::info_word(0x40, 0x12, 0x30, 0x10);
const uint32_t BRESKA_FW = hex_image::info_word(0x12, 0x34, 0x56, 0x78);
// Setup, board, device and file version, in this order; the listing prints device before board.
// The four numbers differ, so a mixed-up field would show.
const uint32_t BOARD = hex_image::board_word(513, 171, 9, 1000);
constexpr uint32_t FW_BANK = 0x00000001;
constexpr uint32_t UPT_BANK = 0x00000002;

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as an empty string is found at each position.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct extract_case {
    const char* name;
    const char* file_name;  // empty: the file is not written
    std::string text;
    std::string expected;  // "{path}" stands for the file's path
    int status;
};

// Changes the writer: the end-of-file record is appended to it before its text is returned. Rows
// that need a missing or hand-placed end record use the writer's text directly.
std::string finished(hex_image::writer& w) {
    w.end_of_file();
    return w.text;
}

// Two banks in the given word order. A table entry holds the bank's kind, its parent's number (0
// for none), start address and size; the second entry names bank 1 as parent.
std::string fw_and_upt_table(word_order order) {
    hex_image::writer w;
    w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x100, 0x100}, {UPT_BANK, 1, 0x200, 0x100}}, order));
    w.data(0x100, hex_image::fw_header(QN63_FW, 0, order));
    // The header sits at the start address from the table and announces no leaves; the filler that
    // follows begins at 0x200 + 0x20, the leaf offset given here.
    w.data(0x200, hex_image::upt_full_header(BOARD, 0, 0x20, QP7500_FW, QP7500_EXT, order));
    w.data(0x220, hex_image::repeat(0xFF, 64));
    return finished(w);
}

// The UPT line shows the identity from the UPT header itself, QP7500, and not that of its parent
// bank, which is a QN63.
const char* const FW_AND_UPT_LISTING =
    "Bank 1 [FW]             : QN63 2.3.4  [D020340000000000]\n"
    "\n"
    "Bank 2 [UPT] [parent: 1]: QP7500 1.21.161  [C011510600001A06]\n"
    "                   Setup: 513   Device   : 9 \n"
    "                   Board: 171   File Ver.: 1000 \n"
    "\n";

// Builds the table. Each block has its own writer, so no record of one image leaks into another.
std::vector<extract_case> cases() {
    std::vector<extract_case> all;
    // The extension sets the word order: .hex is read big-endian and .ihex little-endian. The
    // first two rows therefore give the same listing from differently ordered bytes, and the third
    // shows what a mismatch does.
    all.push_back({"bank table with firmware and UPT banks", "fw.hex", fw_and_upt_table(BIG), FW_AND_UPT_LISTING, 0});
    all.push_back({"the same table little-endian in .ihex", "fw.ihex", fw_and_upt_table(LITTLE),
                   FW_AND_UPT_LISTING, 0});
    {
        // Word order: the little-endian table in a .hex file has no magic;
        // with no data at the fixed addresses, one entry not found.
        all.push_back({"little-endian table read as .hex", "fw.hex", fw_and_upt_table(LITTLE),
                       "[FW]: Unknown 0.0.0  [0000000000000000]\n", 0});
    }
    {
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x100, 0x100}, {FW_BANK, 0, 0x1000, 0x100},
                                         {UPT_BANK, 2, 0x2000, 0x100}},
                                        BIG));
        w.data(0x100, hex_image::fw_header(QN63_FW, 0, BIG));
        // Lies past both missing banks, which start at 0x1000 and 0x2000 and are 0x100 long, so it
        // must not be taken for either of them.
        w.data(0x3000, hex_image::repeat(0xAA, 16));
        all.push_back({"banks not in the file", "fw.hex", finished(w),
                       "Bank 1 [FW]             : QN63 2.3.4  [D020340000000000]\n"
                       "\n"
                       "Bank 2 [FW]             : Image doesn't exist in the file\n"
                       "\n"
                       "Bank 3 [UPT] [parent: 2]: Image doesn't exist in the file\n"
                       "\n",
                       0});
    }
    {
        // One bank in the table: the single-entry listing.
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x40, 0x100}}, BIG));
        w.data(0x40, hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG));
        all.push_back({"table of one bank", "fw.hex", finished(w), "[FW]: QP7500 1.21.161  [C011510600001A06]\n", 0});
    }
    {
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{UPT_BANK, 0, 0x40, 0x100}}, BIG));
        // In the single-entry listing the board lines are not indented and no parent is shown.
        w.data(0x40, hex_image::upt_full_header(BOARD, 0, 0, QP7500_FW, QP52_EXT, BIG));
        all.push_back({"table of one UPT bank", "fw.hex", finished(w),
                       "[UPT]: QP52 1.21.1  [C011510600000006]\nSetup: 513   Device   : 9 \n"
                       "Board: 171   File Ver.: 1000 \n",
                       0});
    }
    {
        hex_image::writer w;
        w.data(0, hex_image::bank_table({}, BIG));
        // A valid header is present but no table entry leads to it, so it must stay unlisted; an
        // empty listing is still a success.
        w.data(0x100, hex_image::fw_header(QN63_FW, 0, BIG));
        all.push_back({"bank count 0 prints nothing", "fw.hex", finished(w), "", 0});
    }
    {
        hex_image::writer w;
        w.data(0, hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG));
        all.push_back({"start header", "fw.hex", finished(w), "[FW]: QP7500 1.21.161  [C011510600001A06]\n", 0});
    }
    {
        // Header length 52 instead of 56: read as a start header.
        hex_image::writer w;
        // The last argument overrides the header length that the table announces. The rest is
        // valid, so this one number decides that the table is not taken as a table.
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x100, 0x100}, {FW_BANK, 0, 0x200, 0x100}}, BIG, 0xBADDC0DE, 52));
        w.data(0x100, hex_image::fw_header(QN63_FW, 0, BIG));
        all.push_back({"header length that does not fit", "fw.hex", finished(w),
                       "[FW]: Unknown 0.0.0  [0000000000000002]\n", 0});
    }
    {
        hex_image::writer w;
        // The firmware word ends up at 0x000BFFD8 and the magic at 0x000BFFDC. The segment-address
        // case further down puts its words at the same two places but uses 0xBADDC0DE, so both
        // magics are accepted there.
        w.data(0x000BFFD0, hex_image::words({0xFFFFFFFF, 0, QN41_TX_FW, 0xDEADBEAF}, BIG));
        all.push_back({"QN41 header", "fw.hex", finished(w), "[FW]: QN41 1.35.0 TX [4012301000000000]\n", 0});
    }
    {
        hex_image::writer w;
        // Nothing is stored at 0x2000 or 0x000BFFD0, and that counts as a zero identity with
        // status 0. Data at those addresses with a wrong magic is an error instead, as the "no
        // layout fits" row shows.
        w.data(0, hex_image::repeat(0x00, 64));
        all.push_back({"no description: an all-zero identity", "fw.hex", finished(w),
                       "[FW]: Unknown 0.0.0  [0000000000000000]\n", 0});
    }
    {
        hex_image::writer w;
        w.data(0x00002000, hex_image::words({0, BRESKA_FW, 0xBADDC0DE}, BIG));
        // 0x01020304 takes the place of the magic at 0x000BFFDC, which rules out the QN41 layout
        // and leaves the header at 0x2000 to be used. Its record comes earlier in the file, so it
        // must still be available by then.
        w.data(0x000BFFD0, hex_image::words({0, 0, 0, 0x01020304}, BIG));
        all.push_back({"BRESKA header behind a wrong QN41 magic", "fw.hex", finished(w),
                       "[FW]: Unknown 35.69.6  [1234567800000000]\n", 0});
    }
    {
        hex_image::writer w;
        w.data(0x00002000, hex_image::words({0, BRESKA_FW, 0x01020304}, BIG));
        w.data(0x000BFFD0, hex_image::words({0, 0, 0, 0x01020304}, BIG));
        // The two messages stand on one line, with no newline between them.
        all.push_back({"no layout fits", "fw.hex", finished(w),
                       "Failed to parse FW image file '{path}'Failed to extract FW info \n", 2});
    }
    {
        hex_image::writer w;
        w.data(0, hex_image::repeat(0x00, 64));
        w.raw("garbage");
        w.end_of_file();
        all.push_back({"a line that is not a record", "fw.hex", w.text,
                       "Image file '{path}', line 5: not an Intel HEX record\n", 2});
    }
    {
        // Refused with its line before anything is printed, whatever the extension.
        hex_image::writer w;
        w.data(0, hex_image::fw_header(QN63_FW, 0, BIG));
        w.raw(":0400000001020304F3");
        w.end_of_file();
        all.push_back({"a checksum that does not match", "fw.bin", w.text,
                       "Image file '{path}', line 3: checksum mismatch\n", 2});
    }
    {
        hex_image::writer w;
        // The text is used without `finished`, which would add the record whose absence is tested.
        w.data(0, hex_image::fw_header(QN63_FW, 0, BIG));
        all.push_back({"no end-of-file record", "fw.hex", w.text,
                       "Image file '{path}' has no end-of-file record\n", 2});
    }
    {
        // Type-2 addressing: the QN41 header at segment 0xB000, offset 0xFFD4.
        hex_image::writer w;
        // Turned off so that the segment record written by hand on the next line is what sets the
        // base: 0xB000 * 16 + 0xFFD4 = 0x000BFFD4.
        w.extended_addresses = false;
        w.record(2, 0, {0xB0, 0x00});
        w.data(0xFFD4, hex_image::words({0x00000000, 0x40123010, 0xBADDC0DE}, BIG));
        w.end_of_file();
        all.push_back({"a QN41 header reached through an extended segment address", "fw.hex", w.text,
                       "[FW]: QN41 1.35.0 TX [4012301000000000]\n", 0});
    }
    {
        hex_image::writer w;
        // The four names below hold the same big-endian header, so the fallback to HEX also means
        // big-endian words. The extension is what follows the last dot, and its case does not
        // matter.
        w.data(0, hex_image::fw_header(QN63_FW, 0, BIG));
        all.push_back({"unknown extension", "fw.bin", finished(w),
                       "Invalid FW file extension - '.bin'; HEX format will be used. \n"
                       "[FW]: QN63 2.3.4  [D020340000000000]\n",
                       0});
        all.push_back({"two extensions: the last counts", "fw.hex.txt", finished(w),
                       "Invalid FW file extension - '.txt'; HEX format will be used. \n"
                       "[FW]: QN63 2.3.4  [D020340000000000]\n",
                       0});
        all.push_back({"no extension", "firmware", finished(w),
                       "Invalid FW file extension - ''; HEX format will be used. \n"
                       "[FW]: QN63 2.3.4  [D020340000000000]\n",
                       0});
        all.push_back({"upper-case .HEX", "fw.HEX", finished(w), "[FW]: QN63 2.3.4  [D020340000000000]\n", 0});
    }
    {
        hex_image::writer w;
        // Two leaves starting at 0x20, matching the data written next. The leaves do not show up
        // in the listing.
        w.data(0, hex_image::upt_full_header(BOARD, 2, 0x20, QP7500_FW, QP7500_EXT));
        w.data(0x20, cat({hex_image::upt_leaf(0x00010100, {1, 2, 3}), hex_image::upt_leaf(0x00010200, {4})}));
        all.push_back({"UPT file, full header", "leaves.upt", finished(w),
                       "[UPT]: QP7500 1.21.161  [C011510600001A06]\nSetup: 513   Device   : 9 \n"
                       "Board: 171   File Ver.: 1000 \n",
                       0});
    }
    {
        hex_image::writer w;
        // Filler from 0x0F00 up to 0x0FE4, where the header starts: it has to be found behind
        // other data and not at the beginning of the file. This header is built without a board
        // word, so the four board fields are listed as 0.
        w.data(0x0F00, hex_image::repeat(0xFF, 0xE4));
        w.data(0x0FE4, hex_image::upt_short_header(1, 0x1000, QN41_TX_FW, 0));
        w.data(0x1000, hex_image::upt_leaf(0x00010100, {1, 2, 3}));
        all.push_back({"UPT file, short header", "leaves.upt", finished(w),
                       "[UPT]: QN41 1.35.0 TX [4012301000000000]\nSetup: 0   Device   : 0 \n"
                       "Board: 0   File Ver.: 0 \n",
                       0});
    }
    {
        hex_image::writer w;
        bytes header = hex_image::upt_full_header(BOARD, 1, 0x20, QP7500_FW, QP7500_EXT);
        // Ends before 0x20, the offset at which the header places its leaf.
        header.resize(24);
        w.data(0, header);
        all.push_back({"UPT file with a truncated header", "leaves.upt", finished(w),
                       "Failed to parse UPT file '{path}'Failed to extract FW info \n", 2});
    }
    {
        // A description cut off by the end-of-file record behind a valid
        // MagicNumber is not described by a later layout.
        hex_image::writer w;
        bytes table = hex_image::bank_table({{FW_BANK, 0, 0x100, 0x100}, {FW_BANK, 0, 0x200, 0x100}}, BIG);
        // Of the 56 bytes of a two-bank table 36 remain: the first entry is whole, the second is
        // not. Listing just the first bank would hide the damage, so the file is refused.
        table.resize(36);
        w.data(0, table);
        all.push_back({"bank table cut after its first entry", "fw.hex", finished(w),
                       "Failed to parse FW image file '{path}'Failed to extract FW info \n", 2});
    }
    {
        hex_image::writer w;
        bytes header = hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG);
        // A complete header has 20 bytes. There is a description at address 0, but an incomplete
        // one, so this is an error and not the zero identity.
        header.resize(8);
        w.data(0, header);
        all.push_back({"single header cut after 8 bytes", "fw.hex", finished(w),
                       "Failed to parse FW image file '{path}'Failed to extract FW info \n", 2});
    }
    {
        // Bank 1's body before its header: bank 1 is still found.
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x1000, 0x1000}, {FW_BANK, 0, 0x2000, 0x1000}}, BIG));
        // Inside bank 1, which spans 0x1000 to 0x1FFF. The addresses then step back to 0x1000, so
        // a reader that gave up on a bank after passing its start would miss the header.
        w.data(0x1800, hex_image::repeat(0xEE, 16));
        w.data(0x1000, hex_image::fw_header(QN63_FW, 0, BIG));
        w.data(0x2000, hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG));
        all.push_back({"a record out of order", "fw.hex", finished(w),
                       "Bank 1 [FW]             : QN63 2.3.4  [D020340000000000]\n"
                       "\n"
                       "Bank 2 [FW]             : QP7500 1.21.161  [C011510600001A06]\n"
                       "\n",
                       0});
    }
    {
        bytes table = hex_image::bank_table({{FW_BANK, 0, 0x1000, 0x100}, {FW_BANK, 0, 0x2000, 0x100}}, BIG);
        hex_image::writer w;
        // The pieces are 16, 24 and 16 bytes long. Their addresses do not adjoin, so the table can
        // be put together just by the order of the records. The bank headers come after the last
        // piece, when their start addresses are known.
        w.data(0x0000, bytes(table.begin(), table.begin() + 16));
        w.data(0x7000, bytes(table.begin() + 16, table.begin() + 40));
        w.data(0x7800, bytes(table.begin() + 40, table.end()));
        w.data(0x1000, hex_image::fw_header(QN63_FW, 0, BIG));
        w.data(0x2000, hex_image::fw_header(QP7500_FW, QP7500_EXT, BIG));
        all.push_back({"table split across records at 0x0000, 0x7000, 0x7800", "fw.hex", finished(w),
                       "Bank 1 [FW]             : QN63 2.3.4  [D020340000000000]\n"
                       "\n"
                       "Bank 2 [FW]             : QP7500 1.21.161  [C011510600001A06]\n"
                       "\n",
                       0});
    }
    {
        // A start linear address record ends the file, as most toolchains
        // write it; the table reader goes on past it.
        hex_image::writer w;
        w.data(0, hex_image::bank_table({{FW_BANK, 0, 0x100, 0x100}, {FW_BANK, 0, 0x1000, 0x100}}, BIG));
        w.data(0x100, hex_image::fw_header(QN63_FW, 0, BIG));
        // Stands between the data and the end-of-file record. As bank 2 has not been found by
        // then, the reader is still searching when it meets this record and must not fail on it.
        w.record(5, 0, {0x00, 0x00, 0x01, 0x00});
        all.push_back({"a bank missing and a start linear address record", "fw.hex", finished(w),
                       "Bank 1 [FW]             : QN63 2.3.4  [D020340000000000]\n"
                       "\n"
                       "Bank 2 [FW]             : Image doesn't exist in the file\n"
                       "\n",
                       0});
    }
    // The empty file name makes the test below skip the writing and ask for a name that does not
    // exist in the fresh directory.
    all.push_back({"missing file", "", "", "Failed to open FW file '{path}' \nFailed to extract FW info \n", 2});
    return all;
}

// Runs each row in a temporary directory of its own. The checks are EXPECTs, so one failing row
// does not stop the others, and the trace names the row.
TEST(ExtractFw, Listings) {
    for (const extract_case& c : cases()) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        std::string path = dir.file(c.file_name[0] != '\0' ? c.file_name : "missing.hex");
        if (c.file_name[0] != '\0') {
            write_file_bytes(path, c.text);
        }
        // Named relative to the run's directory: a dot in the temporary
        // directory's path must not become the extension of "firmware".
        std::string name = path.substr(dir.path.size() + 1);
        // The relative name works because the binary is started in the temporary directory. It
        // also replaces {path} in the expected text, since messages repeat the name as it was
        // given.
        run_options in_dir;
        in_dir.cwd = dir.path;
        run_result r = run_kestrum({"EXTRACT-FW", name}, in_dir);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, replace_all(c.expected, "{path}", name));
        EXPECT_EQ(r.exit_status, c.status);
    }
}

// A directory opens but cannot be read: reported as a file that cannot be opened.
TEST(ExtractFw, DirectoryCannotBeOpened) {
    temp_dir dir;
    std::string path = dir.file("image.hex");
    // Asserted, because without the directory the test would merely repeat the missing-file case,
    // which prints the same text.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    run_result r = run_kestrum({"EXTRACT-FW", path});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "Failed to open FW file '" + path + "' \nFailed to extract FW info \n");
    EXPECT_EQ(r.exit_status, 2);
}

// Ten banks: eight are listed; the table entries of banks 9 and 10 and every
// data record after the eighth bank's header give warnings.
TEST(ExtractFw, MoreThanEightBanks) {
    std::vector<bank_spec> banks;
    for (uint32_t i = 0; i < 10; ++i) {
        // Start addresses run from 0x1000 to 0xA000 without overlap, in the order in which the
        // banks are written below.
        banks.push_back({FW_BANK, 0, 0x1000 * (i + 1), 0x100});
    }
    hex_image::writer w;
    w.data(0, hex_image::bank_table(banks, BIG));
    // Adding i changes the last byte of the firmware word, which has no part in the version. All
    // the banks are thus QN63 2.3.4, but their identities differ and a listing in the wrong order
    // would be noticed.
    for (uint32_t i = 0; i < 10; ++i) {
        // 32 bytes each: two records per bank.
        w.data(0x1000 * (i + 1), cat({hex_image::fw_header(QN63_FW + i, 0, BIG), hex_image::repeat(0, 12)}));
    }
    w.end_of_file();
    temp_dir dir;
    std::string path = dir.file("ten.hex");
    write_file_bytes(path, w.text);
    run_result r = run_kestrum({"EXTRACT-FW", path});

    std::string expected;
    // Table warnings come bank by bank and field by field: four fields for two banks, eight lines.
    for (int bank = 9; bank <= 10; ++bank) {
        for (const char* field : {"bank info", "ParentBankNumber", "StartAddress", "Size"}) {
            expected += "Warning: Cannot parse " + std::string(field) + " of bank " + std::to_string(bank) +
                        ", which cannot fit into maximum supported 8 banks\n";
        }
    }
    // Bank 8's header ends in its second record; then two records each of banks 9 and 10.
    for (int i = 0; i < 4; ++i) {
        // A header's 20 bytes need the second record of its bank, so bank 8 completes without a
        // warning. The number stays at 9 even for the records of bank 10, because the count does
        // not move on past the limit.
        expected += "Warning: Cannot parse MagicNumber or UPT info of bank 9, which cannot fit into maximum "
                    "supported 8 banks\n";
    }
    for (int bank = 1; bank <= 8; ++bank) {
        // The last two digits of the word are the bank's index from 0: bank 1 shows D0203400 and
        // bank 8 D0203407.
        char line[128];
        snprintf(line, sizeof line, "Bank %d [FW]             : QN63 2.3.4  [D02034%02X00000000]\n\n", bank,
                 bank - 1);
        expected += line;
    }
    // The warnings are expected ahead of the listing, as they arise while the file is still being
    // read. They leave the exit status at 0.
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
