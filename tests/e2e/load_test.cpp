// LOAD through the real binary against a simulated chip: IRAM images into a
// chip in its wait state, and UPT files of leaf values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/flash_test_support.h"

namespace {

using namespace flash_test;
using hex_image::bytes;

// Writes an image with one run of data at 0x2000 and returns its path, ready to be passed to LOAD.
// The file lies in the caller's directory, which has to outlive the run that reads it.
std::string iram_image(const temp_dir& dir, const bytes& data) {
    return write_image(dir, "iram.hex", [&](hex_image::writer& w) {
        w.data(0x2000, data);
        w.end_of_file();
    });
}

// Neither identity is in the wait state, so LOAD must refuse after identifying the chip. Each
// identity gets a chip and a simulator of its own.
TEST(Load, IramImageIsRefusedByChipsNotWaitingForOne) {
    for (const char* identity : {QN41_TX, QN63}) {
        SCOPED_TRACE(identity);
        chip c(identity);
        ASSERT_TRUE(c.sim->ok) << c.sim->error;
        sim_run r = c.run({"LOAD", iram_image(c.dir, counting(100))});
        EXPECT_EQ(r.run.exit_status, 2);
        // The elapsed time and the number of polling retries vary between runs, so the helpers
        // take them out before the exact comparison.
        EXPECT_EQ(without_poll_retries(without_times(r.run.out)),
                  "IRAM load started...\n"
                  "Operation Failed - IRAM loading is available for GEN3 Chips in 'Wait State' only\n"
                  "\nTime elapsed: T seconds\n");
        // The refusal has to come before anything is written to the chip, not halfway through the
        // load.
        EXPECT_TRUE(set_requests(r.transcript).empty());
    }
}

// Follows a whole load: an opening command, the data in blocks, a closing command, and then a new
// identity from the chip. With 1000 bytes and a block size of 400 the blocks have 400, 400 and 200
// bytes, which makes five set requests.
TEST(Load, IramImageIsLoadedAndStarted) {
    chip c(QN63_WAITING);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const bytes data = counting(1000);
    sim_run r = c.run({"LOAD", iram_image(c.dir, data), "/block-size", "400"});
    EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
    const std::string out = without_poll_retries(without_times(r.run.out));
    // The first 23 characters are the title line and the start of the progress display, which
    // rewrites itself with \r. The percentages between this and the final 100% are not compared.
    EXPECT_EQ(out.substr(0, 23), "IRAM load started...\n\r0");
    const std::string end = "\r100%\nTime elapsed: T seconds\n";
    // Guards the subtraction below, which would wrap around for an output shorter than the
    // expected end.
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
    std::vector<set_request> requests = set_requests(r.transcript);
    ASSERT_EQ(requests.size(), 5u);
    for (const set_request& s : requests) EXPECT_EQ(s.leaf, IRAM_LEAF);
    EXPECT_EQ(requests[0].data, bytes{0x00});
    const uint32_t lengths[] = {400, 400, 200};
    // Each block starts with 8 bytes: 01 00, the length in two bytes and the target address in
    // four, both high byte first. For the last block that is 01 00 00 C8 with the address 0x2000 +
    // 800 = 0x2320.
    for (size_t i = 0; i < 3; ++i) {
        const bytes& d = requests[1 + i].data;
        ASSERT_EQ(d.size(), 8 + lengths[i]);
        EXPECT_EQ(bytes(d.begin(), d.begin() + 4),
                  (bytes{0x01, 0x00, static_cast<uint8_t>(lengths[i] >> 8), static_cast<uint8_t>(lengths[i])}));
        EXPECT_EQ(be32(d, 4), 0x2000 + 400 * i);
    }
    EXPECT_EQ(requests[4].data, bytes{0x02});
    // The started image answers with its own identity, out of its wait state.
    sim_run identity = c.run({"ZEQGET", "00010300", "8"});
    EXPECT_EQ(identity.run.out, "ZEQ code: 00000000 (OK)\nValue: D020340000000000\n");
    // The loop above checks only the block headers. This comparison shows that the data itself
    // arrived complete and at the right address.
    EXPECT_EQ(c.bank("iram"), flash_image({{0x2000, data}}));
}

// A leaf that the chip refuses does not stop the load. The leaf after it is still written, and the
// summary counts two out of three.
TEST(Load, UptLeavesAreWrittenAndARefusedLeafIsCounted) {
    const std::string leaves =
        R"({"address":"0x00020001"},{"address":"0x00020002","override":{"status":99}},{"address":"0x00020003"})";
    chip c(QP52, "", leaves);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const bytes header = hex_image::upt_full_header(hex_image::board_word(1, 2, 3, 4), 3, 0x20, 0xC0115106, 0x6);
    const std::string path = write_image(c.dir, "board.upt", [&](hex_image::writer& w) {
        // The leaves follow the header directly, one behind the other. Their data lengths of 3, 2
        // and 4 differ so that each output line can be told apart.
        w.data(0, hex_image::cat({header, hex_image::upt_leaf(0x00020001, {0xA1, 0xA2, 0xA3}),
                                  hex_image::upt_leaf(0x00020002, {0xB1, 0xB2}),
                                  hex_image::upt_leaf(0x00020003, {0xC1, 0xC2, 0xC3, 0xC4})}));
        w.end_of_file();
    });
    sim_run r = c.run({"LOAD", path});
    // The command succeeds although one leaf failed. The refusal shows only in the output, where
    // status 99 appears as 0x00010063, that is 0x10000 + 0x63.
    EXPECT_EQ(r.run.exit_status, 0);
    EXPECT_EQ(without_poll_retries(without_times(r.run.out)),
              "\nUPT Leaves loading started...\n"
              "Leaf 0x00020001 loaded with   3 bytes \n"
              "Failed to load Leaf 0x00020002 with   2 bytes. ZEQ code: 0x00010063 \n"
              "Leaf 0x00020003 loaded with   4 bytes \n"
              "\n 2 out of 3 leaves loaded successfully. Time elapsed: T seconds\n");
    // Reads back the leaf behind the refused one, so the success it printed is confirmed by the
    // chip.
    EXPECT_EQ(c.run({"ZEQGET", "00020003", "4"}).run.out, "ZEQ code: 00000000 (OK)\nValue: C1C2C3C4\n");
}

TEST(Load, UptFileForTheOtherSideIsRefused) {
    chip c(QN41_TX, "", R"({"address":"0x00020001"})");
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    // A QN41 chip reads the short header at 0x0FE4; this one is for an RX chip.
    const std::string path = write_image(c.dir, "rx.upt", [&](hex_image::writer& w) {
        // The address 0x1000 in the header is where the leaf data is placed on the next line, so
        // the two must be changed together.
        w.data(0x0FE4, hex_image::upt_short_header(1, 0x1000, 0x40123000, 0));
        w.data(0x1000, hex_image::upt_leaf(0x00020001, {0x01, 0x02, 0x03, 0x04}));
        w.end_of_file();
    });
    sim_run r = c.run({"LOAD", path});
    EXPECT_EQ(r.run.exit_status, 2);
    // This path prints no elapsed time, so only the polling retries are removed. The two
    // identities differ in a single digit, 40123010 against 40123000, which is the difference
    // between TX and RX.
    EXPECT_EQ(without_poll_retries(r.run.out),
              "\nUPT Leaves loading started...\n"
              "Operation Failed - You are trying to load a non compatible image into chip\n"
              "Chip : QN41 1.35.0 TX [4012301000000000]\n"
              "Image: QN41 1.35.0 RX [4012300000000000]\n");
    EXPECT_TRUE(set_requests(r.transcript).empty());
}

TEST(Load, BriefPollOfASilentChip) {
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    // No chip has this address. The UPT file was never created either, and the output does not
    // mention it, because the polling fails first.
    sim_run r = c.run({"LOAD", "020000000C09", "0000", "0001", c.dir.file("x.upt")});
    EXPECT_EQ(r.run.exit_status, 2);
    std::string expected;
    // The count of remaining polls runs from 19 down to 0, so the waiting line is printed after
    // the last attempt too.
    for (int k = 1; k <= 20; ++k) {
        expected += "Timeout reached while receiving RIF response (100 ms elapsed) \n";
        expected += "Waiting 0 ms before next polling. " + std::to_string(20 - k) + "/20 pollings remaining\n";
    }
    EXPECT_EQ(r.run.out, expected + "Operation Failed - Polling chip failed\n");
    // 20 attempts of 100 ms each, not of the usual 500 ms.
    EXPECT_LT(r.run.wall_ms, 8000);
}

}  // namespace
