// Images as engineers' tools write them, with srec_cat (package srecord) as
// the reference: BURN must leave the bank holding exactly what srec_cat
// reads from the file (0xFF where the file holds nothing), VERIFY must pass,
// and fail once one byte of the bank is changed. Damaged files are refused
// with their line before the port is opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "e2e/flash_test_support.h"

namespace {

using namespace flash_test;
using hex_image::bytes;
using hex_image::word_order;

constexpr const char* SREC_CAT = "/usr/bin/srec_cat";

// Runs srec_cat; its output is the program's standard output.
std::string srec_cat(const std::vector<std::string>& args) {
    run_result r = run_program(SREC_CAT, args);
    EXPECT_EQ(r.exit_status, 0) << "srec_cat failed: " << r.err;
    return r.out;
}

// A QP52 firmware header, then pseudo-random code: what the raw binary holds.
std::string raw_image(size_t size) {
    bytes b = hex_image::fw_header(0xC0115106, 0x00000006, word_order::big);
    uint32_t x = 0x12345678;
    while (b.size() < size) {
        x = x * 1103515245u + 12345u;
        b.push_back(static_cast<uint8_t>(x >> 16));
    }
    return std::string(b.begin(), b.end());
}

enum class text_edit { none, crlf_lower_case, shuffled };

struct srec_case {
    const char* name;
    const char* file_name;
    uint32_t offset;  // where the raw binary starts
    size_t size;
    std::vector<std::string> input_filters;  // after "raw.bin -binary -offset N"
    std::vector<std::string> output_options;  // after "-o FILE -intel"
    text_edit edit = text_edit::none;
    bool swapped = false;  // the file is little-endian (.ihex): srec_cat reads it back with -byte-swap 4
};

// Every data record after the first two (the 20-byte header) in reverse order. The
// records stay in one 64 KiB segment, so no address record has to move.
std::string reversed_records(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    std::vector<size_t> data;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(7, 2, "00") == 0) data.push_back(i);
    }
    std::vector<std::string> out = lines;
    for (size_t k = 2; k < data.size(); ++k) out[data[k]] = lines[data[data.size() + 1 - k]];
    std::string joined;
    for (const std::string& l : out) joined += l;
    return joined;
}

std::string edited(const std::string& text, text_edit how) {
    if (how == text_edit::crlf_lower_case) {
        std::string out;
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        return out;
    }
    if (how == text_edit::shuffled) return reversed_records(text);
    return text;
}

const srec_case CASES[] = {
    {"16-byte records across a type-4 change", "fw.hex", 0x1FF00, 3000, {}, {"-Output_Block_Size", "16"}},
    {"13-byte records from an unaligned start", "fw.hex", 0x1003, 3000, {}, {"-Output_Block_Size", "13"}},
    {"32-byte records", "fw.hex", 0x400, 3000, {}, {"-Output_Block_Size", "32"}},
    {"64-byte records", "fw.hex", 0x400, 3000, {}, {"-Output_Block_Size", "64"}},
    {"254-byte records", "fw.hex", 0x400, 5000, {}, {"-Output_Block_Size", "254"}},
    {"255-byte records", "fw.hex", 0x401, 5000, {}, {"-Output_Block_Size", "255"}},
    {"one short record, then aligned ones", "fw.hex", 0x1003, 3000, {},
     {"-Output_Block_Size", "16", "-Output_Block_Alignment"}},
    {"type-2 addressing across 0xC0000", "fw.hex", 0xBF800, 5000, {}, {"-address-length=3"}},
    {"type-2 addressing with a start segment address", "fw.hex", 0x1000, 2000, {},
     {"-address-length=3", "-execution-start-address=0x1234"}},
    {"a start linear address", "fw.hex", 0x1000, 2000, {}, {"-address-length=4", "-execution-start-address=0x1234"}},
    {"holes at unaligned bounds", "fw.hex", 0x800, 4000, {"-exclude", "0x0A05", "0x0A0E", "-exclude", "0x1001", "0x1403"},
     {"-Output_Block_Size", "16"}},
    {"records out of address order", "fw.hex", 0x400, 3000, {}, {"-Output_Block_Size", "16"}, text_edit::shuffled},
    {"CRLF line ends and lower case", "fw.hex", 0x402, 3000, {}, {"-Output_Block_Size", "29"},
     text_edit::crlf_lower_case},
    {".ihex byte-swapped", "fw.ihex", 0x400, 3000, {"-byte-swap", "4"}, {"-Output_Block_Size", "16"}, text_edit::none,
     true},
};

// What the bank must hold: srec_cat's reading of the file from address 0,
// 0xFF where the file holds nothing, up to the end of the last word written.
std::string expected_bank(const std::string& path, bool swapped) {
    std::vector<std::string> input = {path, "-intel"};
    if (swapped) input.insert(input.end(), {"-byte-swap", "4"});
    std::vector<std::string> args = input;
    args.insert(args.end(), {"-fill", "0xFF", "0", "-maximum-address"});
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), {"-o", "-", "-binary"});
    std::string memory = srec_cat(args);
    memory.resize((memory.size() + 3) & ~size_t{3}, '\xFF');
    return memory;
}

TEST(HexImageFiles, ImagesWrittenBySrecCatProgramByteForByte) {
    ASSERT_EQ(access(SREC_CAT, X_OK), 0) << "srec_cat is missing: scripts/deps installs srecord";
    for (const srec_case& k : CASES) {
        SCOPED_TRACE(k.name);
        chip c(QP52);
        ASSERT_TRUE(c.sim->ok) << c.sim->error;
        const std::string raw = c.dir.file("raw.bin");
        write_file_bytes(raw, raw_image(k.size));
        const std::string path = c.dir.file(k.file_name);
        std::vector<std::string> args = {raw, "-binary", "-offset", std::to_string(k.offset)};
        args.insert(args.end(), k.input_filters.begin(), k.input_filters.end());
        args.insert(args.end(), {"-o", path, "-intel"});
        args.insert(args.end(), k.output_options.begin(), k.output_options.end());
        (void)srec_cat(args);
        write_file_bytes(path, edited(read_file_bytes(path), k.edit));
        const std::string expected = expected_bank(path, k.swapped);

        run_result extract = run_kestrum({"EXTRACT-FW", path});
        EXPECT_EQ(extract.exit_status, 0) << extract.out;
        EXPECT_EQ(extract.out.substr(0, 6), "[FW]: ") << extract.out;
        EXPECT_NE(extract.out.find("[C011510600000006]"), std::string::npos) << extract.out;

        sim_run burn = c.run({"BURN", "1", path});
        ASSERT_EQ(burn.run.exit_status, 0) << burn.run.out;
        EXPECT_EQ(burn.run.out.find("out of block"), std::string::npos) << burn.run.out;
        sim_run verify = c.run({"VERIFY", "1", path});
        EXPECT_EQ(verify.run.exit_status, 0) << verify.run.out;

        // One byte of the bank changed, written straight through the EPROM leaf.
        const uint32_t at = (k.offset + 0x40) & ~3u;
        ASSERT_LT(at + 4, expected.size());
        std::string changed = expected;
        changed[at + 1] = static_cast<char>(changed[at + 1] ^ 0x5A);
        char payload[40];
        snprintf(payload, sizeof payload, "01010004%08X%02X%02X%02X%02X", at, static_cast<uint8_t>(changed[at]),
                 static_cast<uint8_t>(changed[at + 1]), static_cast<uint8_t>(changed[at + 2]),
                 static_cast<uint8_t>(changed[at + 3]));
        ASSERT_EQ(c.run({"ZEQSET", "00010100", payload}).run.exit_status, 0);
        sim_run after = c.run({"VERIFY", "1", path});
        EXPECT_EQ(after.run.exit_status, 2);
        char mismatch[80];
        snprintf(mismatch, sizeof mismatch, "\nVerify failed at address 0x%08X.", at + 1);
        EXPECT_NE(after.run.out.find(mismatch), std::string::npos) << after.run.out;

        const std::string bank = c.bank("bank1");
        EXPECT_EQ(bank.size(), changed.size());
        EXPECT_TRUE(bank == changed) << "the bank differs from srec_cat's reading of the file";
    }
}

struct damaged_case {
    const char* name;
    std::string line;      // put in place of the third line
    bool drop_end_of_file;
    std::string message;   // after "Image file 'PATH'"
};

TEST(HexImageFiles, DamagedFilesAreRefusedWithTheirLineBeforeAnythingIsSent) {
    const damaged_case cases[] = {
        {"bad checksum", ":10002000000102030405060708090A0B0C0D0E0F00", false, ", line 3: checksum mismatch\n"},
        {"non-hex character", ":10002000000102030405060708090A0B0C0D0E0G90", false,
         ", line 3: not a hexadecimal digit\n"},
        {"short line", ":10002000000102030405060708090A0B0C0D0E", false,
         ", line 3: record length does not match the line\n"},
        {"unknown type", ":00000007F9", false, ", line 3: unknown record type 0x07\n"},
        {"data past the end of its segment", ":020000021000EC\n:10FFF800000102030405060708090A0B0C0D0E0F81", false,
         ", line 4: record runs past the end of its segment\n"},
        {"no end-of-file record", "", true, " has no end-of-file record\n"},
    };
    for (const char* command : {"BURN", "VERIFY", "LOAD"}) {
        for (const damaged_case& k : cases) {
            SCOPED_TRACE(std::string(command) + ": " + k.name);
            chip c(QN63_WAITING);
            ASSERT_TRUE(c.sim->ok) << c.sim->error;
            hex_image::writer w;
            w.data(0, hex_image::fw_header(0xD0203400, 0, word_order::big));
            w.data(0x40, counting(64));
            std::string text = w.text;
            // Lines: the header's two records, then the data's four.
            size_t third = 0;
            for (int i = 0; i < 2; ++i) third = text.find('\n', third) + 1;
            const size_t third_end = text.find('\n', third);
            if (!k.line.empty()) text = text.substr(0, third) + k.line + text.substr(third_end);
            if (!k.drop_end_of_file) text += ":00000001FF\n";
            const std::string path = c.dir.file("fw.hex");
            write_file_bytes(path, text);
            std::vector<std::string> words = {command};
            if (std::string(command) != "LOAD") words.push_back("1");
            words.push_back(path);
            sim_run r = c.run(words);
            EXPECT_EQ(r.run.exit_status, 2);
            EXPECT_EQ(r.run.out, "Image file '" + path + "'" + k.message);
            // The port was never opened: no request at all, no write, no erase.
            for (const transcript_entry& e : r.transcript) EXPECT_NE(e.dir, "in") << e.kind;
            EXPECT_TRUE(set_requests(r.transcript).empty());
        }
    }
}

// Records out of address order that meet inside a 4-byte word would each
// cover the other's bytes with the erased fill of their blocks (in flash
// and in the IRAM): such a file is refused with the line where it shows,
// before the port is opened. A file of srec_cat's 13-byte records put out of
// order is one.
TEST(HexImageFiles, RecordsOutOfOrderMeetingInsideAWordAreRefused) {
    ASSERT_EQ(access(SREC_CAT, X_OK), 0) << "srec_cat is missing: scripts/deps installs srecord";
    for (const char* command : {"BURN", "VERIFY", "LOAD", "EXTRACT-FW"}) {
        SCOPED_TRACE(command);
        chip c(QN63_WAITING);
        ASSERT_TRUE(c.sim->ok) << c.sim->error;
        hex_image::writer w;
        w.data(0, hex_image::fw_header(0xD0203400, 0, word_order::big));
        w.data(0x40, counting(6));
        w.data(0x80, counting(16));
        w.data(0x46, counting(10));
        w.end_of_file();
        const std::string path = c.dir.file("fw.hex");
        write_file_bytes(path, w.text);
        std::vector<std::string> words = {command};
        if (std::string(command) == "BURN" || std::string(command) == "VERIFY") words.push_back("1");
        words.push_back(path);
        sim_run r = c.run(words);
        EXPECT_EQ(r.run.exit_status, 2);
        EXPECT_EQ(r.run.out, "Image file '" + path + "', line 5: records out of address order share a 4-byte word\n");
        for (const transcript_entry& e : r.transcript) EXPECT_NE(e.dir, "in") << e.kind;

        const std::string raw = c.dir.file("raw.bin");
        write_file_bytes(raw, raw_image(3000));
        const std::string shuffled = c.dir.file("shuffled.hex");
        (void)srec_cat({raw, "-binary", "-offset", "0x400", "-o", shuffled, "-intel", "-Output_Block_Size", "13"});
        write_file_bytes(shuffled, reversed_records(read_file_bytes(shuffled)));
        words.back() = shuffled;
        sim_run s = c.run(words);
        EXPECT_EQ(s.run.exit_status, 2);
        EXPECT_NE(s.run.out.find(": records out of address order share a 4-byte word\n"), std::string::npos)
            << s.run.out;
        for (const transcript_entry& e : s.transcript) EXPECT_NE(e.dir, "in") << e.kind;
    }
}

// A RAM image crossing 0x20000 written with type-2 records lands at its
// addresses, not at address 0.
TEST(HexImageFiles, IramImageWithExtendedSegmentAddresses) {
    ASSERT_EQ(access(SREC_CAT, X_OK), 0) << "srec_cat is missing: scripts/deps installs srecord";
    chip c(QN63_WAITING);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const std::string raw = c.dir.file("raw.bin");
    write_file_bytes(raw, raw_image(3000));
    const std::string path = c.dir.file("ram.hex");
    (void)srec_cat({raw, "-binary", "-offset", "0x1FC01", "-o", path, "-intel", "-address-length=3",
                    "-Output_Block_Size", "254"});
    const std::string expected = expected_bank(path, false);
    sim_run r = c.run({"LOAD", path});
    EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
    EXPECT_TRUE(c.bank("iram") == expected) << "the IRAM differs from srec_cat's reading of the file";
}

// A UPT file of 12 leaves in records of 250, 254 and 255 bytes: every leaf
// is read from its address, fields that straddle records from both.
TEST(HexImageFiles, UptFilesInLongRecordsLoadEveryLeaf) {
    ASSERT_EQ(access(SREC_CAT, X_OK), 0) << "srec_cat is missing: scripts/deps installs srecord";
    std::string leaves_json;
    bytes body = hex_image::upt_full_header(hex_image::board_word(1, 2, 3, 4), 12, 0x20, 0xC0115106, 0x6);
    std::string expected_out = "\nUPT Leaves loading started...\n";
    for (uint32_t i = 0; i < 12; ++i) {
        const uint32_t leaf = 0x00020001 + i;
        const uint32_t size = 20 + 13 * i;
        bytes value;
        for (uint32_t k = 0; k < size; ++k) value.push_back(static_cast<uint8_t>(i + 3 * k));
        body = hex_image::cat({body, hex_image::upt_leaf(leaf, value)});
        char address[16];
        snprintf(address, sizeof address, "0x%08X", leaf);
        leaves_json += std::string(leaves_json.empty() ? "" : ",") + R"({"address":")" + address + "\"}";
        char line[80];
        snprintf(line, sizeof line, "Leaf 0x%08X loaded with %3u bytes \n", leaf, size);
        expected_out += line;
    }
    expected_out += "\n 12 out of 12 leaves loaded successfully. Time elapsed: T seconds\n";
    for (const char* record_size : {"250", "254", "255"}) {
        SCOPED_TRACE(record_size);
        chip c(QP52, "", leaves_json);
        ASSERT_TRUE(c.sim->ok) << c.sim->error;
        const std::string raw = c.dir.file("leaves.bin");
        write_file_bytes(raw, std::string(body.begin(), body.end()));
        const std::string path = c.dir.file("board.upt");
        (void)srec_cat({raw, "-binary", "-o", path, "-intel", "-Output_Block_Size", record_size});
        sim_run r = c.run({"LOAD", path});
        EXPECT_EQ(r.run.exit_status, 0);
        EXPECT_EQ(without_poll_retries(without_times(r.run.out)), expected_out);
    }
}

}  // namespace
