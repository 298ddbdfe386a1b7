// The flash calls in-process over the real UART transport against the
// simulator: the result record of each way a call ends (the stage that
// failed, the verify difference, the time-out, the retries, the leaves) and
// the events that reach the report table.
#include "commands/tool_ports.h"
#include "flash/flash_sequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/clock.h"
#include "common/host_clock.h"
#include "flash/flash_report_text.h"
#include "protocol/result_codes.h"
#include "support/hex_image.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"
#include "transport/transport_table.h"

namespace {

using hex_image::bytes;
using hex_image::word_order;

constexpr const char* QP52 = "C011510600000006";
constexpr uint32_t QP52_INFO = 0xC0115106;
constexpr uint32_t NEWER_TIMEOUT_MS = 240000;
// The device index of a slot that is not open.
constexpr uint32_t NO_SLOT = 0x80000003;

// Every event of a call: the notes' kinds, the progress events and the text
// the tool would print for them.
struct recorded_report {
    std::vector<flash_note_kind> notes;
    std::vector<flash_progress> progress;
    std::string text;

    flash_report table() {
        return flash_report{.context = this, .progress = on_progress, .note = on_note};
    }
    size_t count(flash_note_kind kind) const {
        size_t n = 0;
        for (flash_note_kind k : notes) n += k == kind;
        return n;
    }

private:
    static void append(const char* piece, size_t length, void* context) {
        static_cast<recorded_report*>(context)->text.append(piece, length);
    }
    static void on_progress(void* context, const flash_progress& progress) {
        recorded_report& self = *static_cast<recorded_report*>(context);
        self.progress.push_back(progress);
        write_flash_progress(progress, append, context);
    }
    static void on_note(void* context, const flash_note& note) {
        recorded_report& self = *static_cast<recorded_report*>(context);
        self.notes.push_back(note.kind);
        write_flash_note(note, append, context);
    }
};

dest_address default_dest() {
    dest_address dest{};
    dest.subsystem_id = 0xFFFF;
    return dest;
}

// A MAC destination that no chip answers.
dest_address nobody() {
    dest_address dest{};
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x0C, 0x09};
    for (int i = 0; i < 6; ++i) dest.mac[i] = mac[i];
    dest.subsystem_id = 1;
    return dest;
}

flash_request request_for(const std::string& file, uint8_t bank = 3) {
    flash_request request{};
    request.dest = default_dest();
    request.bank = bank;
    request.file_name = file.c_str();
    request.block_size = -1;
    return request;
}

// A QP52 image: its header, then `data` at 0x100.
std::string write_qp52_image(const temp_dir& dir, const std::string& name, const bytes& data, bool end = true) {
    hex_image::writer w;
    w.data(0, hex_image::fw_header(QP52_INFO, 0x00000006, word_order::big));
    w.data(0x100, data);
    if (end) w.end_of_file();
    const std::string path = dir.file(name);
    write_file_bytes(path, w.text);
    return path;
}

class FlashSequence : public testing::Test {
protected:
    explicit FlashSequence(const std::string& scenario =
                               std::string(R"({"chips":[{"identity":")") + QP52 + R"(","flash":{"erase_ms":1200}}]})")
        : sim(scenario) {}
    sim_fixture sim;
    temp_dir dir;
    recorded_report report;
    bool opened = false;
    void SetUp() override {
        ASSERT_TRUE(sim.ok) << sim.error;
        ASSERT_EQ(init_transport(sim.port.c_str(), 0), 0);
        opened = true;
    }
    void TearDown() override {
        if (opened) {
            EXPECT_EQ(deinit_transport(), 0);
        }
    }
};

TEST_F(FlashSequence, ABurnReportsItsLinesAndAVerifyItsDifference) {
    const std::string image = write_qp52_image(dir, "fw.hex", hex_image::repeat(0x5A, 0x2000));
    bytes changed = hex_image::repeat(0x5A, 0x2000);
    changed[0xF00] = 0xA5;
    const std::string other = write_qp52_image(dir, "changed.hex", changed);

    const flash_result burned = flash_burn_verify(get_transport(0), FLASH_OP_BURN, request_for(image), report.table());
    EXPECT_EQ(burned.status, 0) << report.text;
    EXPECT_EQ(burned.failed_stage, FLASH_STAGE_NONE);
    EXPECT_FALSE(burned.differs);
    EXPECT_EQ(burned.retries, 0u);
    ASSERT_GE(report.progress.size(), 2u);
    const flash_progress& first = report.progress.front();
    const flash_progress& last = report.progress.back();
    EXPECT_EQ(first.stage, FLASH_STAGE_PROGRAM);
    EXPECT_EQ(first.done, 0u);
    EXPECT_EQ(last.done, last.total);
    EXPECT_EQ(flash_percent(last), 100);
    for (const flash_progress& p : report.progress) EXPECT_EQ(p.total, first.total);
    EXPECT_EQ(report.text.substr(0, 18), "Burn started...\n\r0");

    report = recorded_report{};
    const flash_result verified = flash_burn_verify(get_transport(0), FLASH_OP_VERIFY, request_for(other), report.table());
    EXPECT_EQ(verified.status, 2);
    EXPECT_EQ(verified.failed_stage, FLASH_STAGE_VERIFY);
    EXPECT_TRUE(verified.differs);
    EXPECT_EQ(verified.difference.address, 0x1000u);
    EXPECT_EQ(verified.difference.expected, 0xA5);
    EXPECT_EQ(verified.difference.actual, 0x5A);
    EXPECT_EQ(verified.retries, 2u);
    EXPECT_EQ(verified.result_code, ZEQ_RESULT_OK);
    EXPECT_FALSE(verified.timed_out);
    EXPECT_EQ(report.count(FLASH_NOTE_VERIFY_DIFFERENCE), 3u);
    EXPECT_EQ(report.count(FLASH_NOTE_ATTEMPT_FAILED), 3u);
    EXPECT_EQ(report.progress.front().stage, FLASH_STAGE_VERIFY);
    EXPECT_NE(report.text.find("\nVerify failed at address 0x00001000. Expected: 0xA5  Actual: 0x5A. \n"),
              std::string::npos);
}

TEST_F(FlashSequence, AnEraseReportsTheWaitOfItsTimeout) {
    const flash_result erased = flash_erase(get_transport(0), request_for(""), report.table());
    EXPECT_EQ(erased.status, 0) << report.text;
    EXPECT_EQ(erased.failed_stage, FLASH_STAGE_NONE);
    ASSERT_GE(report.progress.size(), 3u);  // 0, the busy polls of 1.2 s, 100
    uint32_t done = 0;
    for (const flash_progress& p : report.progress) {
        EXPECT_EQ(p.stage, FLASH_STAGE_IDLE_WAIT);
        EXPECT_EQ(p.total, NEWER_TIMEOUT_MS);
        EXPECT_GE(p.done, done);
        done = p.done;
    }
    EXPECT_EQ(report.progress.front().done, 0u);
    EXPECT_EQ(report.progress.back().done, NEWER_TIMEOUT_MS);
    EXPECT_EQ(report.notes.front(), FLASH_NOTE_ERASE_STARTED);
    EXPECT_EQ(report.notes.back(), FLASH_NOTE_ELAPSED);
}

// A chip that does not answer, and a port that is not open: the call ends in
// the chip poll, timed out only when a request waited out its time-out.
TEST_F(FlashSequence, ChipPollFailures) {
    const std::string image = write_qp52_image(dir, "fw.hex", hex_image::repeat(0x5A, 64));
    flash_request silent = request_for(image);
    silent.dest = nobody();
    const flash_request request = request_for(image);
    const auto burn = [](port_object* port, const flash_request& r, const flash_report& t) {
        return flash_burn_verify(port, FLASH_OP_BURN, r, t);
    };
    struct poll_case {
        const char* name;
        flash_result (*call)(port_object* port, const flash_request& request, const flash_report& report);
        uint32_t devIdx;
        const flash_request* request;
        bool timed_out;
        flash_note_kind first_note;
        flash_note_kind last_note;
    };
    const poll_case cases[] = {
        {"burn, silent chip", burn, 0, &silent, true, FLASH_NOTE_POLL_WAIT, FLASH_NOTE_POLLING_FAILED},
        {"load, silent chip", flash_load, 0, &silent, true, FLASH_NOTE_POLL_WAIT, FLASH_NOTE_POLLING_FAILED},
        {"erase, no transport", flash_erase, NO_SLOT, &request, false, FLASH_NOTE_NO_TRANSPORT,
         FLASH_NOTE_NO_TRANSPORT},
        {"burn, no transport", burn, NO_SLOT, &request, false, FLASH_NOTE_NO_TRANSPORT, FLASH_NOTE_NO_TRANSPORT},
        {"load, no transport", flash_load, NO_SLOT, &request, false, FLASH_NOTE_NO_LOAD_TRANSPORT,
         FLASH_NOTE_POLLING_FAILED},
    };
    for (const poll_case& c : cases) {
        SCOPED_TRACE(c.name);
        report = recorded_report{};
        const flash_result result = c.call(get_transport(c.devIdx), *c.request, report.table());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.failed_stage, FLASH_STAGE_CHIP_POLL);
        EXPECT_EQ(result.timed_out, c.timed_out);
        EXPECT_EQ(result.result_code, c.timed_out ? ZEQ_RESULT_EXCHANGE_ERROR : ZEQ_RESULT_OK);
        EXPECT_EQ(result.elapsed_ms, 0u);
        ASSERT_FALSE(report.notes.empty());
        EXPECT_EQ(report.notes.front(), c.first_note);
        EXPECT_EQ(report.notes.back(), c.last_note);
        EXPECT_TRUE(report.progress.empty());
    }
}

// The stages before the programming: the image, its file and the ranges.
TEST_F(FlashSequence, FailuresBeforeProgramming) {
    const std::string image = write_qp52_image(dir, "fw.hex", hex_image::repeat(0x5A, 64));
    hex_image::writer other;
    other.data(0, hex_image::fw_header(0x40123010, 0, word_order::big));
    other.end_of_file();
    write_file_bytes(dir.file("qn41.hex"), other.text);
    const std::string missing = dir.file("missing.hex");
    const std::string qn41 = dir.file("qn41.hex");
    flash_request together = request_for(image);
    together.ranges = {.exclude_given = true, .exclude_address = 0x80, .exclude_size = 0x10,
                       .include_given = true, .include_address = 0x40, .include_size = 0x10};
    flash_request misaligned = request_for(image);
    misaligned.ranges.include_given = true;
    misaligned.ranges.include_address = 0x42;
    misaligned.ranges.include_size = 0x10;
    struct stage_case {
        const char* name;
        flash_request request;
        flash_stage stage;
        flash_note_kind note;
    };
    const stage_case cases[] = {
        {"an image for another chip", request_for(qn41), FLASH_STAGE_IMAGE_CHECK, FLASH_NOTE_INCOMPATIBLE},
        {"a missing file", request_for(missing), FLASH_STAGE_FILE, FLASH_NOTE_FILE_NOT_OPENED},
        {"both ranges", together, FLASH_STAGE_RANGE, FLASH_NOTE_RANGES_TOGETHER},
        {"a misaligned range", misaligned, FLASH_STAGE_RANGE, FLASH_NOTE_RANGE_MISALIGNED},
    };
    for (const stage_case& c : cases) {
        SCOPED_TRACE(c.name);
        report = recorded_report{};
        const flash_result result = flash_burn_verify(get_transport(0), FLASH_OP_BURN, c.request, report.table());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.failed_stage, c.stage);
        EXPECT_EQ(report.count(c.note), 1u) << report.text;
        EXPECT_EQ(report.notes.back(), FLASH_NOTE_ELAPSED);
        EXPECT_TRUE(report.progress.empty());
    }
    // With a custom EPROM leaf the image is not described: a missing file
    // fails when it is opened.
    report = recorded_report{};
    flash_request custom = request_for(missing);
    custom.eprom_leaf = 0x00010100;
    const flash_result opened = flash_burn_verify(get_transport(0), FLASH_OP_BURN, custom, report.table());
    EXPECT_EQ(opened.failed_stage, FLASH_STAGE_FILE);
    EXPECT_EQ(report.text, "Burn started...\nValidation of Quorin image skipped due to custom EPROM leaf address set\n"
                           "Failed to open FW file '" + missing + "' \n" + report.text.substr(report.text.rfind("\nTime")));
}

TEST_F(FlashSequence, ADamagedImageFailsItsCheck) {
    const std::string damaged = write_qp52_image(dir, "cut.hex", hex_image::repeat(0x5A, 64), false);
    const std::string whole = write_qp52_image(dir, "fw.hex", hex_image::repeat(0x5A, 64));
    const flash_result refused = flash_check_image(damaged.c_str(), report.table());
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.failed_stage, FLASH_STAGE_IMAGE_CHECK);
    EXPECT_EQ(report.text, "Image file '" + damaged + "' has no end-of-file record\n");
    report = recorded_report{};
    EXPECT_EQ(flash_check_image(whole.c_str(), report.table()).status, 0);
    EXPECT_TRUE(report.notes.empty());
}

class FlashSequenceLeaves : public FlashSequence {
protected:
    FlashSequenceLeaves()
        : FlashSequence(std::string(R"({"chips":[{"identity":")") + QP52 +
                        R"(","flash":{},"leaves":[{"address":"0x00020001"},)"
                        R"({"address":"0x00020002","override":{"status":99}},{"address":"0x00020003"}]}]})") {}
};

TEST_F(FlashSequenceLeaves, ALoadCountsItsLeavesAndAnImageNeedsAWaitingChip) {
    const bytes header = hex_image::upt_full_header(hex_image::board_word(1, 2, 3, 4), 3, 0x20, QP52_INFO, 0x6);
    hex_image::writer w;
    w.data(0, hex_image::cat({header, hex_image::upt_leaf(0x00020001, {0xA1, 0xA2, 0xA3}),
                              hex_image::upt_leaf(0x00020002, {0xB1, 0xB2}),
                              hex_image::upt_leaf(0x00020003, {0xC1, 0xC2, 0xC3, 0xC4})}));
    w.end_of_file();
    const std::string upt = dir.file("board.upt");
    write_file_bytes(upt, w.text);
    const flash_result loaded = flash_load(get_transport(0), request_for(upt), report.table());
    EXPECT_EQ(loaded.status, 0) << report.text;
    EXPECT_EQ(loaded.leaves_loaded, 2u);
    EXPECT_EQ(loaded.leaves_seen, 3u);
    EXPECT_EQ(loaded.result_code, ZEQ_RESULT_OK);  // a refused leaf does not end the call
    EXPECT_EQ(report.count(FLASH_NOTE_LEAF_LOADED), 2u);
    EXPECT_EQ(report.count(FLASH_NOTE_LEAF_REFUSED), 1u);
    EXPECT_EQ(report.notes.back(), FLASH_NOTE_LEAVES_SUMMARY);

    report = recorded_report{};
    const std::string image = write_qp52_image(dir, "fw.hex", hex_image::repeat(0x5A, 64));
    const flash_result refused = flash_load(get_transport(0), request_for(image), report.table());
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.failed_stage, FLASH_STAGE_IMAGE_CHECK);
    EXPECT_EQ(report.notes, (std::vector<flash_note_kind>{FLASH_NOTE_IRAM_LOAD_STARTED, FLASH_NOTE_IRAM_NOT_WAITING,
                                                          FLASH_NOTE_ELAPSED}));
}

// A write that goes unanswered once is sent again: the call succeeds with
// one retry and reports no failed request.
class FlashSequenceFault : public FlashSequence {
protected:
    FlashSequenceFault()
        : FlashSequence(std::string(R"({"chips":[{"identity":")") + QP52 +
                        R"(","flash":{}}],"faults":[{"leaf":"0x00010100","kind":"no_reply","request":4,"count":1}]})") {
    }
};

TEST_F(FlashSequenceFault, AnUnansweredWriteIsSentAgain) {
    const std::string image = write_qp52_image(dir, "fw.hex", hex_image::repeat(0x5A, 0x1000));
    const flash_result burned = flash_burn_verify(get_transport(0), FLASH_OP_BURN, request_for(image), report.table());
    EXPECT_EQ(burned.status, 0) << report.text;
    EXPECT_EQ(burned.retries, 1u);
    EXPECT_EQ(burned.result_code, ZEQ_RESULT_OK);
    EXPECT_FALSE(burned.timed_out);
    EXPECT_EQ(report.count(FLASH_NOTE_REQUEST_REFUSED), 1u);
    EXPECT_EQ(report.count(FLASH_NOTE_BURN_FAILED), 1u);
    EXPECT_EQ(report.count(FLASH_NOTE_RETRY_POLL), 1u);
}

// Real time plus everything slept so far: a flash that stays busy is given
// up after its time-out without minutes of real time.
uint32_t g_slept_ms = 0;
uint32_t skipping_ticks() { return host_monotonic_ms() + g_slept_ms; }
void skipping_sleep(uint32_t ms) { g_slept_ms += ms; }

class FlashSequenceBusy : public FlashSequence {
protected:
    FlashSequenceBusy()
        : FlashSequence(std::string(R"({"chips":[{"identity":")") + QP52 + R"(","flash":{"erase_ms":3600000}}]})") {}
    void SetUp() override {
        FlashSequence::SetUp();
        g_slept_ms = 0;
        set_clock_hooks({.tick_count = skipping_ticks, .timestamp_us = nullptr});
        set_sleep_hook(skipping_sleep);
    }
    void TearDown() override {
        set_sleep_hook(nullptr);
        set_clock_hooks({});
        FlashSequence::TearDown();
    }
};

TEST_F(FlashSequenceBusy, AnEraseThatNeverEndsFailsInTheIdleWait) {
    const flash_result erased = flash_erase(get_transport(0), request_for(""), report.table());
    EXPECT_EQ(erased.status, 2);
    EXPECT_EQ(erased.failed_stage, FLASH_STAGE_IDLE_WAIT);
    EXPECT_EQ(erased.retries, 0u);
    EXPECT_GT(erased.elapsed_ms, NEWER_TIMEOUT_MS);
    EXPECT_EQ(report.count(FLASH_NOTE_ERASE_FAILED), 1u);
    ASSERT_FALSE(report.progress.empty());
    EXPECT_LE(report.progress.back().done, NEWER_TIMEOUT_MS);
}

}  // namespace
