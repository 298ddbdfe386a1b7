// BURN and VERIFY through the real binary against a simulated chip: what
// they print, their exit status, the blocks on the wire and what the flash
// holds afterwards. Every image is named by its absolute path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/flash_test_support.h"

namespace {

using namespace flash_test;
using hex_image::bytes;
using hex_image::word_order;

// The bank table, the written records and the expected flash all use these two addresses, so the
// three stay in step when one is changed.
constexpr uint32_t BANK1_START = 0x1000;
constexpr uint32_t BANK2_START = 0x20000;

// A QN63 image with a two-bank table: firmware headers at 0x1000 and 0x20000,
// code behind each header.
struct multibank {
    bytes table = hex_image::bank_table({{1, 0, BANK1_START, 0x10000}, {1, 0, BANK2_START, 0x10000}}, word_order::big);
    bytes header = hex_image::fw_header(0xD0203400, 0, word_order::big);
    // The two code blocks differ in length and in the second argument, so code that ends up in the
    // wrong bank changes the flash contents.
    bytes code1 = counting(3000, 1);
    bytes code2 = counting(1000, 5);

    // Pieces go out in ascending order with gaps between them, which creates the address jumps the
    // test looks at. The end-of-file record is left to the caller; without it the image is
    // refused.
    void write(hex_image::writer& w) const {
        w.data(0, table);
        w.data(BANK1_START, header);
        w.data(BANK1_START + 0x20, code1);
        w.data(BANK2_START, header);
        w.data(BANK2_START + 0x20, code2);
    }
    // Must list the same pieces at the same addresses as write(), because the test compares the
    // chip's flash with this result.
    std::string flash() const {
        return flash_image({{0, table},
                            {BANK1_START, header},
                            {BANK1_START + 0x20, code1},
                            {BANK2_START, header},
                            {BANK2_START + 0x20, code2}});
    }
};

// A QP52 image: one firmware header at its start, then `data` at `address`.
std::string qp52_image(const temp_dir& dir, const std::string& name, uint32_t address, const bytes& data,
                       size_t record_length = 16) {
    // The header words are those of the QP52 identity, so the image passes the compatibility check
    // on a QP52 chip. The data has to start behind the header, and a gap between the two makes the
    // header end in a block of its own.
    return write_image(dir, name, [&](hex_image::writer& w) {
        w.record_length = record_length;
        w.data(0, hex_image::fw_header(0xC0115106, 0x00000006, word_order::big));
        w.data(address, data);
        w.end_of_file();
    });
}

// Burns, then verifies the same file, and finally compares the flash itself, so an error that burn
// and verify have in common would still be noticed.
TEST(BurnVerify, MultiBankImageIsWrittenAndVerified) {
    chip c(QN63);
    // If the simulator did not start, each later check would fail for a misleading reason, so the
    // tests stop here and print its error.
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const multibank image;
    const std::string path = write_image(c.dir, "fw.hex", [&](hex_image::writer& w) {
        image.write(w);
        w.end_of_file();
    });
    sim_run burn = c.run({"BURN", "1", path});
    EXPECT_EQ(burn.run.exit_status, 0) << burn.run.out;
    // The 17 characters are the start line with its newline, 16, and the carriage return that
    // begins the progress display. This shows that no warning was printed in between. The 19 for
    // VERIFY below are counted the same way.
    EXPECT_EQ(without_times(burn.run.out).substr(0, 17), "Burn started...\n\r");
    EXPECT_NE(burn.run.out.find("\r100%\nTime elapsed: "), std::string::npos) << burn.run.out;
    // 448-byte blocks, in image order, the one before each address jump cut short.
    std::vector<block_request> writes = block_requests(burn.transcript, EPROM_LEAF, 1);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].address, 0u);
    // The jump from the end of the table to 0x1000 ends the first block early, so it holds the
    // table alone and is not filled up to 448 bytes.
    EXPECT_EQ(writes[0].length, image.table.size());
    for (const block_request& b : writes) {
        EXPECT_EQ(b.bank, 1);
        EXPECT_LE(b.length, 448u);
        EXPECT_EQ(b.data.size(), b.length);
    }
    sim_run verify = c.run({"VERIFY", "1", path});
    EXPECT_EQ(verify.run.exit_status, 0) << verify.run.out;
    EXPECT_EQ(verify.run.out.substr(0, 19), "Verify started...\n\r");
    // The last argument selects the kind of block request: 1 for the writes of BURN, 0 for the
    // reads of VERIFY and 2 for the erase tested further down. Verify must write nothing and must
    // read as many blocks as were written, so both commands split the image alike.
    EXPECT_EQ(block_requests(verify.transcript, EPROM_LEAF, 1).size(), 0u);
    EXPECT_EQ(block_requests(verify.transcript, EPROM_LEAF, 0).size(), writes.size());
    EXPECT_EQ(c.bank("bank1"), image.flash());
}

TEST(BurnVerify, VerifyFailsAtTheFirstChangedByteAfterThreeAttempts) {
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    bytes data = counting(1000);
    const std::string burned = qp52_image(c.dir, "a.hex", 0x400, data);
    // Flipped only after the first file was written, so the chip holds the old byte and the second
    // file the new one. Offset 517 lies beyond the first 448 data bytes, so the first data block
    // still matches and the difference is found in the second.
    data[517] ^= 0x01;
    const std::string changed = qp52_image(c.dir, "b.hex", 0x400, data);
    ASSERT_EQ(c.run({"BURN", "2", burned}).run.exit_status, 0);
    sim_run r = c.run({"VERIFY", "2", changed});
    EXPECT_EQ(r.run.exit_status, 2);
    char mismatch[160];
    // The address is that of the byte, not of its block: 0x400 + 517 is 0x605. "Expected" is the
    // byte from the file, "Actual" the one in the flash, which is the same byte with its lowest
    // bit flipped back.
    snprintf(mismatch, sizeof mismatch, "\nVerify failed at address 0x%08X. Expected: 0x%02X  Actual: 0x%02X. \n",
             0x400 + 517, data[517], data[517] ^ 0x01);
    // The chip is polled again after the first and the second failed attempt but not after the
    // third, so "Polling succeeded" appears twice. Each attempt meets the same mismatch.
    const std::string expected_tail = std::string(mismatch) + "\nAttempt 1 out of 3 is failed.\nPolling succeeded\n" +
                                      mismatch + "\nAttempt 2 out of 3 is failed.\nPolling succeeded\n" + mismatch +
                                      "\nAttempt 3 out of 3 is failed.\n\nTime elapsed: T seconds\n";
    const std::string out = without_times(r.run.out);
    // If the output were shorter than the tail, the unsigned subtraction below would wrap and
    // substr would throw, so the test stops here first.
    ASSERT_GE(out.size(), expected_tail.size());
    EXPECT_EQ(out.substr(out.size() - expected_tail.size()), expected_tail) << out;
}

struct block_size_case {
    std::vector<std::string> option;
    size_t image_bytes;
    std::string warning;
    // The size the writes must have, which differs from the one in option when a warning replaces
    // it.
    uint32_t block;
};

TEST(BurnVerify, BlockSizes) {
    const std::string invalid =
        "\nWarning: Invalid data block size '442' ; default block size '448' will be used instead\n"
        "Data block size value must be valid for condition '(size >= 4) && (size % 4 == 0) && "
        "(size <= ZEQ_FLASH_MAX_DATA_BLOCK_SIZE)'\n";
    // 4, 440 and 4056 are used as given. 4060 is a multiple of 4 but too large for one request, so
    // it drops to 4056. 442 leaves a remainder of 2 when divided by 4, so the default of 448
    // applies. Each image is longer than its block: 2000 bytes at 448 make four full blocks and
    // one of 208.
    const block_size_case cases[] = {
        {{}, 2000, "", 448},
        {{"/block-size", "4"}, 60, "", 4},
        {{"/block-size", "440"}, 2000, "", 440},
        {{"/block-size", "4056"}, 9000, "", 4056},
        {{"/block-size", "4060"}, 9000,
         "\nWarning: Data block size '4060' does not fit one request; block size '4056' will be used instead\n", 4056},
        {{"/block-size", "442"}, 2000, invalid, 448},
    };
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    for (const block_size_case& k : cases) {
        // The first case has no option words, so reading element 1 would go past the end of the
        // vector.
        SCOPED_TRACE(k.option.empty() ? "default" : k.option[1]);
        // Data from 0x1000 on, in one run of addresses.
        const std::string path = qp52_image(c.dir, "blocks.hex", 0x1000, counting(k.image_bytes));
        std::vector<std::string> words = {"BURN", "1", path};
        words.insert(words.end(), k.option.begin(), k.option.end());
        sim_run r = c.run(words);
        EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
        // 16 is the length of the start line. With an empty warning only that line is compared, so
        // the case does not notice an unexpected warning behind it.
        EXPECT_EQ(r.run.out.substr(0, 16 + k.warning.size()), "Burn started...\n" + k.warning);
        std::vector<block_request> writes = block_requests(r.transcript, EPROM_LEAF, 1);
        // The header's blocks, the last cut by the jump to 0x1000, then the data.
        size_t first = 0;
        while (first < writes.size() && writes[first].address < 0x1000) ++first;
        // Without any data block the loop below would check nothing, so this has to fail first.
        ASSERT_LT(first, writes.size());
        size_t total = 0;
        for (size_t i = first; i < writes.size(); ++i) {
            // The running total makes each block start exactly where the one before ended, which
            // rules out gaps, overlaps and a changed order. With 2000 bytes and blocks of 448 the
            // last one starts at 0x1000 + 1792, or 0x1700. Only this last block may be shorter, so
            // its length is checked through the total.
            EXPECT_EQ(writes[i].address, 0x1000 + total);
            if (i + 1 < writes.size()) {
                EXPECT_EQ(writes[i].length, k.block);
            }
            total += writes[i].length;
        }
        EXPECT_EQ(total, k.image_bytes);
    }
}

// 0x200 bytes from 0xFF00 on cross 0x10000 in the middle. By size alone they would be split into
// 448 and 64 bytes; the segment start makes it two blocks of 0x100 instead. The first of the three
// writes is the firmware header.
TEST(BurnVerify, BlocksEndAtEvery64KiBSegmentStart) {
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const std::string path = qp52_image(c.dir, "boundary.hex", 0xFF00, counting(0x200));
    sim_run r = c.run({"BURN", "1", path});
    EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
    std::vector<block_request> writes = block_requests(r.transcript, EPROM_LEAF, 1);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].address, 0xFF00u);
    EXPECT_EQ(writes[1].length, 0x100u);
    EXPECT_EQ(writes[2].address, 0x10000u);
    EXPECT_EQ(writes[2].length, 0x100u);
}

struct partial_case {
    std::string name;
    std::vector<std::string> options;
    int status;
    std::string message;  // printed after the start line
    std::vector<std::pair<uint32_t, uint32_t>> writes;  // address, length of every data block
};

TEST(BurnVerify, PartialRanges) {
    // A range is written as offset and size, not as start and end: "0x40-0x10" covers 0x40 to
    // 0x4F. Excluding it from the record at 0x30 to 0x5F leaves 0x10 bytes at 0x30 and 0x10 bytes
    // at 0x50, while the second record stays whole. Including it leaves just those 0x10 bytes.
    // 0x42 is refused because it is no multiple of 4.
    const partial_case cases[] = {
        {"exclude splits", {"/image-exclude", "0x40-0x10"}, 0, "", {{0x30, 0x10}, {0x50, 0x10}, {0x20030, 48}}},
        {"include cuts", {"/image-include", "0x40-0x10"}, 0, "", {{0x40, 0x10}}},
        {"exclude above 64 KiB", {"/image-exclude", "0x20040-0x10"}, 0, "", {{0x30, 48}, {0x20030, 0x10}, {0x20050, 0x10}}},
        {"include above 64 KiB", {"/image-include", "0x20044-0x8"}, 0, "", {{0x20044, 0x8}}},
        {"both", {"/image-include", "0x40-0x10", "/image-exclude", "0x80-0x10"}, 2,
         "Image include and exclude ranges are not supported together.\n", {}},
        {"misaligned", {"/image-include", "0x42-0x10"}, 2,
         "Both offset 0x00000042 and size 0x00000010 for partial programming must be multiple of 4\n", {}},
    };
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    // One 48-byte record at 0x30 and one at 0x20030; no header, so the image check is skipped.
    const std::string path = write_image(c.dir, "partial.hex", [](hex_image::writer& w) {
        // Has to be set before the data is added. With 48 bytes in one record, the ranges must cut
        // inside a record and not just drop whole ones.
        w.record_length = 48;
        w.data(0x30, counting(48));
        w.data(0x20030, counting(48, 3));
        w.end_of_file();
    });
    for (const partial_case& k : cases) {
        SCOPED_TRACE(k.name);
        // Giving this option is what turns the image check off, even though the writes are still
        // looked up under EPROM_LEAF below. Without it, an image with no header would be taken for
        // one that fits no chip.
        std::vector<std::string> words = {"BURN", "1", path, "/eprom-leaf-address", "00010100"};
        words.insert(words.end(), k.options.begin(), k.options.end());
        sim_run r = c.run(words);
        EXPECT_EQ(r.run.exit_status, k.status) << r.run.out;
        const std::string start =
            "Burn started...\nValidation of Quorin image skipped due to custom EPROM leaf address set\n";
        EXPECT_EQ(without_times(r.run.out).substr(0, start.size() + k.message.size()), start + k.message);
        std::vector<block_request> writes = block_requests(r.transcript, EPROM_LEAF, 1);
        // Must be an ASSERT, because the loop uses the same index for both lists.
        ASSERT_EQ(writes.size(), k.writes.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].address, k.writes[i].first);
            EXPECT_EQ(writes[i].length, k.writes[i].second);
        }
        if (k.status != 0) {
            // A refused range must not change the chip at all. This covers set requests of other
            // kinds too, such as an erase, which the list of data blocks would not show.
            EXPECT_TRUE(set_requests(r.transcript).empty());
        }
    }
}

// The simulated chip has its flash leaf at another address, and the option names that address in
// hex without a prefix. BURN and ERASE must both follow it.
TEST(BurnVerify, CustomEpromLeaf) {
    chip c(QP52, R"("eprom_leaf":"0x0A0B0C0D")");
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const std::string path = write_image(c.dir, "raw.hex", [](hex_image::writer& w) {
        w.data(0x100, counting(64));
        w.end_of_file();
    });
    sim_run r = c.run({"BURN", "0", path, "/eprom-leaf-address", "0a0b0c0d"});
    EXPECT_EQ(without_times(r.run.out),
              "Burn started...\nValidation of Quorin image skipped due to custom EPROM leaf address set\n\r0%\r20%"
              "\r100%\nTime elapsed: T seconds\n");
    EXPECT_EQ(r.run.exit_status, 0);
    // This loop also passes when nothing was set; the block count on the next line rules that out.
    for (const set_request& s : set_requests(r.transcript)) EXPECT_EQ(s.leaf, 0x0A0B0C0Du);
    EXPECT_EQ(block_requests(r.transcript, 0x0A0B0C0D, 1).size(), 1u);
    sim_run erase = c.run({"ERASE", "0", "/eprom-leaf-address", "0a0b0c0d"});
    EXPECT_EQ(erase.run.exit_status, 0);
    // ERASE has no image, so the line about the skipped validation is missing here.
    EXPECT_EQ(without_times(erase.run.out), "Erase started...\n\r0%\r100%\nTime elapsed: T seconds\n");
    EXPECT_EQ(block_requests(erase.transcript, 0x0A0B0C0D, 2).size(), 1u);
}

TEST(BurnVerify, HexAndIhexOfOneImageProgramTheSameFlash) {
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const bytes data = counting(1030);
    const std::string hex_path = qp52_image(c.dir, "fw.hex", 0x800, data);
    bytes reversed = data;
    while (reversed.size() % 4 != 0) reversed.push_back(0xFF);
    // Reverses each group of four bytes, so 01 02 03 04 becomes 04 03 02 01. The loop reads up to
    // i + 3, which is why the 1030 bytes were first filled up to 1032.
    for (size_t i = 0; i < reversed.size(); i += 4) {
        std::swap(reversed[i], reversed[i + 3]);
        std::swap(reversed[i + 1], reversed[i + 2]);
    }
    const std::string ihex_path = write_image(c.dir, "fw.ihex", [&](hex_image::writer& w) {
        // The header needs the other word order as well, since the whole .ihex file stores its
        // words the opposite way round from the .hex file.
        w.data(0, hex_image::fw_header(0xC0115106, 0x00000006, word_order::little));
        w.data(0x800, reversed);
        w.end_of_file();
    });
    EXPECT_EQ(c.run({"BURN", "1", hex_path}).run.exit_status, 0);
    EXPECT_EQ(c.run({"BURN", "2", ihex_path}).run.exit_status, 0);
    // Checks crosswise: bank 2 was burned from the .ihex file and is verified against the .hex
    // file, so this passes only if both lead to the same flash contents.
    EXPECT_EQ(c.run({"VERIFY", "2", hex_path}).run.exit_status, 0);
    const std::string bank1 = c.bank("bank1");
    // The .hex image's last word, which it holds two bytes of, is filled up
    // with 0xFF, the erased value.
    bytes padded = data;
    padded.resize(1032, 0xFF);
    EXPECT_EQ(bank1, flash_image({{0, hex_image::fw_header(0xC0115106, 0x00000006, word_order::big)}, {0x800, padded}}));
    EXPECT_EQ(read_file_bytes(c.dir.file("dump_bank2.bin")), bank1);
}

TEST(BurnVerify, LinesAfterTheEndOfFileRecordAreNotRead) {
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const bytes data = counting(100);
    const std::string blank_after = write_image(c.dir, "blank.hex", [&](hex_image::writer& w) {
        w.data(0, hex_image::fw_header(0xC0115106, 0x00000006, word_order::big));
        w.data(0x40, data);
        w.end_of_file();
        // An empty line and a line that is no record at all: a reader that went on past the
        // end-of-file record would run into both.
        w.raw("");
        w.raw("whatever follows");
    });
    sim_run r = c.run({"BURN", "1", blank_after});
    EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
    EXPECT_NE(r.run.out.find("\r100%\nTime elapsed: "), std::string::npos) << r.run.out;
    std::vector<block_request> writes = block_requests(r.transcript, EPROM_LEAF, 1);
    // One block for the header, cut short by the jump to 0x40, and one with all 100 data bytes.
    // The trailing lines add nothing and take nothing away.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].length, 100u);
}

TEST(BurnVerify, ImageWithoutEndOfFileRecordIsRefusedBeforeThePortIsOpened) {
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const std::string cut = write_image(c.dir, "cut.hex", [&](hex_image::writer& w) {
        w.data(0, hex_image::fw_header(0xC0115106, 0x00000006, word_order::big));
        w.data(0x40, counting(500));
    });
    sim_run r = c.run({"BURN", "1", cut});
    EXPECT_EQ(r.run.exit_status, 2);
    // The whole output is compared: there is no "Burn started..." and no elapsed time, so the file
    // is refused before the operation begins.
    EXPECT_EQ(r.run.out, "Image file '" + cut + "' has no end-of-file record\n");
    EXPECT_TRUE(set_requests(r.transcript).empty());
    // Stricter than the check for set requests, because a mere read of the chip's identity would
    // also show up as incoming.
    for (const transcript_entry& e : r.transcript) EXPECT_NE(e.dir, "in") << e.kind;
}

TEST(BurnVerify, ImageForAnotherChipSideIsRefusedBeforeAnyWrite) {
    chip c(QN41_RX);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    // QN41 layout: MagicNumber at 0x000BFFDC, FW info below it.
    const std::string tx_image = write_image(c.dir, "tx.hex", [](hex_image::writer& w) {
        w.data(0x100, counting(64));
        // The three words fill 0x000BFFD4 to 0x000BFFDF, so the last one lands on the MagicNumber
        // address 0x000BFFDC. The identity is printed with the word just below it first: 40123010,
        // then 00000000. The chip has 40123000 there, so the single digit that separates TX from
        // RX is enough for a refusal.
        w.data(0x000BFFD4, hex_image::words({0x00000000, 0x40123010, 0xBADDC0DE}, word_order::big));
        w.end_of_file();
    });
    sim_run r = c.run({"BURN", "1", tx_image});
    EXPECT_EQ(r.run.exit_status, 2);
    EXPECT_EQ(without_times(r.run.out),
              "Burn started...\n"
              "Operation Failed - You are trying to load a non compatible image into chip\n"
              "Chip : QN41 1.35.0 RX [4012300000000000]\n"
              "Image: QN41 1.35.0 TX [4012301000000000]\n"
              "\nTime elapsed: T seconds\n");
    // The refusal has to come before the erase as well, or the chip would lose its old contents to
    // an image it cannot use.
    EXPECT_TRUE(set_requests(r.transcript).empty());
}

// Uses VERIFY, which shows that the compatibility check is not limited to BURN. No leaf address
// option is given, since that would skip the check and let this image through.
TEST(BurnVerify, ImageWithoutDescriptionMatchesNoChip) {
    chip c(QN41_RX);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    // No bank table, no header at the start and nothing at the QN41 address:
    // described as one entry that was not found.
    const std::string bare = write_image(c.dir, "bare.hex", [](hex_image::writer& w) {
        w.data(0x100, counting(64));
        w.end_of_file();
    });
    sim_run r = c.run({"VERIFY", "1", bare});
    EXPECT_EQ(r.run.exit_status, 2);
    EXPECT_EQ(without_times(r.run.out),
              "Verify started...\n"
              "Operation Failed - You are trying to load a non compatible image into chip\n"
              "Chip : QN41 1.35.0 RX [4012300000000000]\n"
              "Image: Unknown 0.0.0  [0000000000000000]\n"
              "\nTime elapsed: T seconds\n");
}

TEST(BurnVerify, MissingImageAndSilentChip) {
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const std::string missing = c.dir.file("missing.hex");
    sim_run r = c.run({"BURN", "1", missing});
    EXPECT_EQ(r.run.exit_status, 2);
    // A file that cannot be opened is reported after the start line and with an elapsed time,
    // unlike the image without an end-of-file record, which is refused before the start line.
    EXPECT_EQ(without_times(r.run.out),
              "Burn started...\nFailed to open FW file '" + missing + "' \n\nTime elapsed: T seconds\n");
    // A destination no chip answers: three polls, 100 ms apart.
    sim_run silent = c.run({"ERASE", "020000000C09", "0000", "0001", "1"});
    EXPECT_EQ(silent.run.exit_status, 2);
    const std::string wait = "Timeout reached while receiving RIF response (500 ms elapsed) \n";
    // The number shown is what remains after the failed poll, so it runs 2, 1, 0, and the waiting
    // line appears even after the last one. No elapsed time is printed here, so the raw output can
    // be compared without replacing times.
    EXPECT_EQ(silent.run.out, wait + "Waiting 100 ms before next polling. 2/3 pollings remaining\n" + wait +
                                  "Waiting 100 ms before next polling. 1/3 pollings remaining\n" + wait +
                                  "Waiting 100 ms before next polling. 0/3 pollings remaining\n"
                                  "Operation Failed - Polling chip failed\n");
}

}  // namespace
