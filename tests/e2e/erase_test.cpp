// ERASE and the flash status waits through the real binary against a
// simulated chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/flash_test_support.h"

namespace {

using namespace flash_test;

// The output with the times of the status warnings replaced by N and M.
std::string without_waits(const std::string& out) {
    return std::regex_replace(out, std::regex("for last [0-9]+ ms, yet [0-9]+ ms"), "for last N ms, yet M ms");
}

TEST(Erase, BankWhileTheFlashIsBusyPrintsPercentages) {
    chip c(QN63, R"("erase_ms":1200)");
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const std::string path = write_image(c.dir, "fw.hex", [](hex_image::writer& w) {
        w.data(0, hex_image::fw_header(0xD0203400, 0, hex_image::word_order::big));
        w.data(0x100, counting(32));
        w.end_of_file();
    });
    ASSERT_EQ(c.run({"BURN", "3", path}).run.exit_status, 0);
    sim_run r = c.run({"ERASE", "3"});
    EXPECT_EQ(r.run.exit_status, 0);
    // Busy for 1.2 s: the status read at once, then at 500 and 1000 ms, each
    // printing 0 % of the 240 s limit; idle at 1500 ms.
    EXPECT_EQ(without_times(r.run.out), "Erase started...\n\r0%\r0%\r0%\r0%\r100%\nTime elapsed: T seconds\n");
    std::vector<set_request> requests = set_requests(r.transcript);
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].data, (hex_image::bytes{0x03}));
    EXPECT_EQ(requests[1].data, (hex_image::bytes{0x02, 0x03, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.bank("bank3"), "");
}

struct whole_flash_case {
    const char* family;
    const char* identity;
    hex_image::bytes header;
};

TEST(Erase, WholeFlashHeaderByFamilyGroup) {
    const whole_flash_case cases[] = {
        {"BRESKA", BRESKA, {0x02, 0xFF, 0x02, 0x00, 0, 0, 0, 0}},
        {"QN41", QN41_TX, {0x02, 0xFF, 0x02, 0x00, 0, 0, 0, 0}},
        {"QN63", QN63, {0x02, 0xFF, 0x00, 0x00, 0, 0, 0, 0}},
    };
    for (const whole_flash_case& k : cases) {
        SCOPED_TRACE(k.family);
        chip c(k.identity);
        ASSERT_TRUE(c.sim->ok) << c.sim->error;
        sim_run r = c.run({"ERASE", "0xFF"});
        EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
        std::vector<block_request> erases = block_requests(r.transcript, EPROM_LEAF, 2);
        ASSERT_EQ(erases.size(), 1u);
        std::vector<set_request> requests = set_requests(r.transcript);
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[1].data, k.header);
    }
}

TEST(Erase, OlderGroupBankLengths) {
    chip c(QN41_RX);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const std::pair<const char*, uint32_t> banks[] = {{"0", 0x7E}, {"1", 1}, {"2", 1}, {"3", 0xC0}, {"4", 0xC0}, {"5", 0}};
    for (const auto& [bank, length] : banks) {
        SCOPED_TRACE(bank);
        sim_run r = c.run({"ERASE", bank});
        std::vector<block_request> erases = block_requests(r.transcript, EPROM_LEAF, 2);
        ASSERT_EQ(erases.size(), 1u);
        EXPECT_EQ(erases[0].length, length);
    }
}

TEST(StatusWait, ReadsFailingForThreeSecondsWarnThenGoOn) {
    chip c(QP52, R"("status_fail_ms":3000)");
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const std::string path = write_image(c.dir, "fw.hex", [](hex_image::writer& w) {
        w.data(0, hex_image::fw_header(0xC0115106, 0x00000006, hex_image::word_order::big));
        w.end_of_file();
    });
    sim_run r = c.run({"BURN", "1", path});
    EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
    const std::string refused = "ZEQ code: 00010063 (";
    size_t warnings = 0;
    for (size_t at = 0; (at = r.run.out.find("Warning: Read flash status has failed for last ", at)) != std::string::npos;
         ++at) {
        ++warnings;
    }
    // One warning per failed 500 ms cycle, each after the failed read's result line.
    EXPECT_GE(warnings, 5u);
    EXPECT_LE(warnings, 7u);
    EXPECT_NE(r.run.out.find(refused), std::string::npos);
    EXPECT_NE(without_waits(r.run.out).find("Warning: Read flash status has failed for last N ms, yet M ms remaining. "
                                            "Waiting 100 ms before next attempt\n"),
              std::string::npos)
        << r.run.out;
    EXPECT_EQ(block_requests(r.transcript, EPROM_LEAF, 1).size(), 1u);
}

TEST(StatusWait, ReadsFailingForMoreThanTenSecondsAbort) {
    // Failing 4 s past the 10 s limit: however late a busy machine delivers
    // the reads, the first attempt sees more than 10 s of failures and the
    // second attempt only about 4 s.
    chip c(QP52, R"("status_fail_ms":14000)");
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    sim_run r = c.run({"ERASE", "1"});
    EXPECT_EQ(r.run.exit_status, 0);
    const std::string tail =
        "Error: Read flash status has failed multiple times for more than 10000 ms. Aborting Erase.\n"
        "\nAttempt 1 out of 3 is failed.\n";
    EXPECT_NE(r.run.out.find(tail), std::string::npos) << r.run.out;
    EXPECT_EQ(r.run.out.find("Error: Read flash status"), r.run.out.rfind("Error: Read flash status"));
    // The retry waits again; by then the reads succeed and the erase goes out.
    EXPECT_EQ(block_requests(r.transcript, EPROM_LEAF, 2).size(), 1u);
    EXPECT_GE(r.run.wall_ms, 10000);
}

TEST(StatusWait, ShortStatusReplyIsAFailedRead) {
    chip c(QP52, R"("short_status_reads":1,"erase_ms":0)");
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    sim_run r = c.run({"ERASE", "1"});
    EXPECT_EQ(r.run.exit_status, 0);
    EXPECT_EQ(without_waits(without_times(r.run.out)),
              "Erase started...\n\r0%Warning: Read flash status has failed for last N ms, yet M ms remaining. "
              "Waiting 100 ms before next attempt\n\r100%\nTime elapsed: T seconds\n");
}

}  // namespace
