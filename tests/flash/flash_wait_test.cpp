// The flash status wait in-process over the real UART transport against the
// simulator, with a tick clock whose sleeps pass at once: a busy flash is
// given up after the family group's time-out without minutes of real time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "commands/tool_ports.h"
#include "commands/flash_report_printer.h"
#include "flash/flash_engine.h"
#include "support/stdout_capture.h"
#include "support/sim_fixture.h"
#include "common/clock.h"
#include "common/host_clock.h"
#include "transport/transport_table.h"

namespace {

// Real time plus everything slept so far.
uint32_t g_slept_ms = 0;
uint32_t g_sleeps = 0;
uint32_t skipping_ticks() { return host_monotonic_ms() + g_slept_ms; }
void skipping_sleep(uint32_t ms) {
    g_slept_ms += ms;
    ++g_sleeps;
}

dest_address default_dest() {
    dest_address dest{};
    dest.subsystem_id = 0xFFFF;
    return dest;
}

struct wait_case {
    const char* identity;
    uint32_t timeout_ms;
};

class FlashWait : public testing::TestWithParam<wait_case> {
protected:
    // Busy for an hour from the first status read.
    sim_fixture sim{std::string(R"({"chips":[{"identity":")") + GetParam().identity +
                    R"(","flash":{"busy_ms":3600000}}]})"};
    bool opened = false;
    void SetUp() override {
        ASSERT_TRUE(sim.ok) << sim.error;
        ASSERT_EQ(init_transport(sim.port.c_str(), 0), 0);
        opened = true;
        g_slept_ms = 0;
        g_sleeps = 0;
        set_clock_hooks({.tick_count = skipping_ticks, .timestamp_us = nullptr});
        set_sleep_hook(skipping_sleep);
    }
    void TearDown() override {
        set_sleep_hook(nullptr);
        set_clock_hooks({});
        if (opened) {
            EXPECT_EQ(deinit_transport(), 0);
        }
    }
};

// The wait's progress events, and its notes as the console prints them.
struct progress_record {
    uint32_t calls = 0;
    uint32_t last_elapsed = 0;
    uint32_t expected_timeout = 0;
};

void record_progress(void* context, const flash_progress& progress) {
    progress_record& record = *static_cast<progress_record*>(context);
    ++record.calls;
    record.last_elapsed = progress.done;
    EXPECT_EQ(progress.stage, FLASH_STAGE_IDLE_WAIT);
    EXPECT_EQ(progress.total, record.expected_timeout);
}

void print_note(void*, const flash_note& note) {
    console_flash_report().note(nullptr, note);
}

TEST_P(FlashWait, BusyFlashIsGivenUpAfterTheGroupTimeout) {
    progress_record record;
    record.expected_timeout = GetParam().timeout_ms;
    const flash_report report{.context = &record, .progress = record_progress, .note = print_note};
    flash_result result{};
    programming_context context;
    start_flash_call(context, get_transport(0), 0, default_dest(), report, result);
    fw_identity chip{};
    ASSERT_EQ(poll_chip(context, 1, 0, chip), 0);
    prepare_programming_context(context, chip);
    ASSERT_EQ(flash_group_of(chip.family).busy_timeout_ms, GetParam().timeout_ms);
    const uint32_t& calls = record.calls;
    const uint32_t& last_elapsed = record.last_elapsed;
    const auto real_start = std::chrono::steady_clock::now();
    int status = -1;
    const uint32_t start = ex_get_tick_count();
    const std::string out = capture_stdout([&] {
        status = wait_flash_idle(context, flash_group_of(chip.family).busy_timeout_ms, true);
    });
    const uint32_t waited = ex_get_tick_count() - start;
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, "");  // given up silently
    EXPECT_GT(waited, GetParam().timeout_ms);
    EXPECT_LT(waited, GetParam().timeout_ms + 2000);
    // One status read every 500 ms from the start up to the limit.
    EXPECT_GE(calls, GetParam().timeout_ms / 500);
    EXPECT_LE(calls, GetParam().timeout_ms / 500 + 1);
    EXPECT_LE(last_elapsed, GetParam().timeout_ms);
    EXPECT_GE(g_sleeps, calls);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count(), 60.0);
}

INSTANTIATE_TEST_SUITE_P(Groups, FlashWait,
                         testing::Values(wait_case{"4012301000000000", 60000}, wait_case{"D020340000000000", 240000}),
                         [](const testing::TestParamInfo<wait_case>& info) {
                             return info.param.timeout_ms == 60000 ? std::string("OlderGroup") : std::string("NewerGroup");
                         });

}  // namespace
