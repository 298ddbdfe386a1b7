// TBALOGS without /duration stops after 60 seconds even when the recorder
// never reports done. The run goes through the real simulator on a
// pseudo-terminal; the minute passes on a clock that moves 25 ms further at
// every reading, so it takes a moment (an exchange reads it only a few times,
// far from its 500 ms time-out).
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "commands/tbalogs.h"
#include "app/command_rows.h"
#include "front_end/command_line.h"
#include "support/stdout_capture.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"
#include "common/clock.h"
#include "common/host_clock.h"

namespace {

std::atomic<uint32_t> g_readings{0};

uint32_t hurried_tick() { return host_monotonic_ms() + 25u * g_readings.fetch_add(1); }

TEST(TbalogsDuration, DefaultMinuteOnTheReplaceableClock) {
    sim_fixture sim(R"({ "chips": [ { "identity": "C011510600001A06", "tba": { "never_done": true } } ] })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string out = files.file("tba.txt");
    std::vector<std::string> words = {"kestrum", sim.port, "TBALOGS", "/o", out};
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    static parsed_request request;
    ASSERT_EQ(0, parse_command_line(COMMAND_ROWS, static_cast<int>(words.size()), argv.data(), request));
    ASSERT_EQ(60000, request.duration_ms);

    set_clock_hooks({.tick_count = hurried_tick, .timestamp_us = nullptr});
    int status = -1;
    std::string printed = capture_stdout([&] { status = tbalogs_command(request.tbalogs, request); });
    set_clock_hooks({});
    EXPECT_EQ(0, status) << printed;
    EXPECT_TRUE(std::regex_match(
        printed, std::regex("Starting TBA log capture to file '.*' for 1 iterations with polling interval 20 ms\r\n"
                            "Warning: skipping TBA configuration because it was not specified.\n"
                            "(TBA log statistics: received 0 log entities \\(0 log bytes\\) within \\d+ seconds\n)+"
                            "Duration limit 60 sec achieved\r\n"
                            "TBA log statistics: received 0 log entities \\(0 log bytes\\) within 6\\d seconds\n")))
        << printed;
    EXPECT_EQ("", read_file_bytes(out));
}

}  // namespace
