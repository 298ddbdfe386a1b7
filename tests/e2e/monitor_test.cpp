// MONITOR through the real binary against the simulator's RIF log stream:
// the records in the file are the messages that were sent, with host times
// of the run; the statistics cadence; the size limit with and without a file;
// and the end of a capture stopped from outside.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/capture_test_support.h"
#include "support/background_process.h"
#include "support/capture_file.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// A stream of numbered messages; one of them holds escape bytes.
std::string stream_scenario(unsigned rate) {
    return R"({ "logs": { "messages": [ { "text": "tick " }, "1B001B" ], "sequence": true, "rate": )" +
           std::to_string(rate) + " } }";
}

const std::string STATS = R"(RIF statistics: received (\d+) log entities \((\d+) log bytes\))";

uint32_t sequence_of(const std::vector<uint8_t>& message) {
    size_t n = message.size();
    return n < 4 ? 0xFFFFFFFFu
                 : static_cast<uint32_t>(message[n - 4]) << 24 | static_cast<uint32_t>(message[n - 3]) << 16 |
                       static_cast<uint32_t>(message[n - 2]) << 8 | message[n - 1];
}

// The records are the messages sent, in order, from the first on, none left
// out; at most `on_their_way` of the last ones sent had not been read when the
// capture ended.
void expect_records_are_sent(const capture_contents& file, const std::vector<std::vector<uint8_t>>& sent,
                             size_t on_their_way) {
    ASSERT_LE(file.records.size(), sent.size());
    EXPECT_LE(sent.size() - file.records.size(), on_their_way);
    for (size_t i = 0; i < file.records.size(); ++i) {
        ASSERT_EQ(sent[i], file.records[i].message) << "record " << i;
        EXPECT_EQ(i, sequence_of(file.records[i].message));
    }
}

TEST(Monitor, RecordsWhatTheChipSentWithTheirArrivalTimes) {
    sim_fixture sim(stream_scenario(40));
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("rif.cap");
    const uint64_t before = wall_clock_us();
    sim_run r = sim.run({"/rif-log-file", cap, sim.port, "MONITOR", "/duration", "2"});
    const uint64_t after = wall_clock_us();
    ASSERT_FALSE(r.run.timed_out);
    EXPECT_EQ(0, r.run.exit_status);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.run.out, m,
                                 std::regex(STATS + "( within 0 seconds)?\nDuration limit 2 sec achieved\r\n" + STATS +
                                            " within 2 seconds\n")))
        << r.run.out;
    const std::string bytes = read_file_bytes(cap);
    capture_contents file = decode_capture(bytes);
    ASSERT_TRUE(file.clean) << file.problem;
    EXPECT_EQ(0u, file.partial_tail);
    EXPECT_EQ(std::to_string(file.records.size()), m[4].str());
    EXPECT_EQ(std::to_string(bytes.size()), m[5].str());
    EXPECT_GE(file.records.size(), 60u);  // 40 a second for 2 seconds, on a busy machine
    expect_records_are_sent(file, sent_logs(r.transcript), 10);
    for (const capture_entry& e : file.records) {
        EXPECT_GE(e.timestamp_us, before);
        EXPECT_LE(e.timestamp_us, after);
    }
}

TEST(Monitor, StatisticsEveryFiveSecondsWithGrowingCountsWithoutAFile) {
    sim_fixture sim(stream_scenario(20));
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run r = sim.run({sim.port, "MONITOR", "/duration", "6"});
    EXPECT_EQ(0, r.run.exit_status);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.run.out, m,
                                 std::regex(STATS + "( within 0 seconds)?\n" + STATS +
                                            " within 5 seconds\nDuration limit 6 sec achieved\r\n" + STATS +
                                            " within 6 seconds\n")))
        << r.run.out;
    const int first = std::stoi(m[1]), second = std::stoi(m[4]), last = std::stoi(m[6]);
    EXPECT_LE(first, 2);
    EXPECT_GE(second, 80);
    EXPECT_GT(last, second);
}

TEST(Monitor, SizeLimitCountsRecordBytesWithAndWithoutAFile) {
    for (bool with_file : {true, false}) {
        SCOPED_TRACE(with_file ? "with /rif-log-file" : "without a file");
        // About 25 bytes of records every 20 ms: the mark is reached in about 0.8 s.
        sim_fixture sim(stream_scenario(50));
        ASSERT_TRUE(sim.ok) << sim.error;
        temp_dir files;
        const std::string cap = files.file("rif.cap");
        std::vector<std::string> args = {sim.port, "MONITOR", "/file-size", "1", "/duration", "30"};
        if (with_file) args.insert(args.begin(), {"/rif-log-file", cap});
        sim_run r = sim.run(args);
        EXPECT_EQ(0, r.run.exit_status);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.run.out, m,
                                      std::regex(R"(\nLog file size limit 1024 \(actual (\d+)\) bytes achieved\r\n)")))
            << r.run.out;
        const unsigned actual = static_cast<unsigned>(std::stoul(m[1]));
        EXPECT_GE(actual, 1024u);
        // The records made in the last pass end past the mark: the one or two
        // that came since the pass before, or more when a busy machine held
        // the pass up, but never another kilobyte (0.8 s of the stream).
        EXPECT_LT(actual, 2 * 1024u);
        EXPECT_NE(std::string::npos, r.run.out.find("received", m.position(0) + m.length(0)));
        struct stat info {};
        if (with_file) {
            ASSERT_EQ(0, stat(cap.c_str(), &info));
            EXPECT_EQ(actual, static_cast<unsigned>(info.st_size));
        } else {
            EXPECT_NE(0, stat(cap.c_str(), &info));
        }
    }
}

TEST(Monitor, StopSignalsEndTheCaptureWithTheFinalLineAndWholeFile) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
        sim_fixture sim(stream_scenario(200));
        ASSERT_TRUE(sim.ok) << sim.error;
        temp_dir files;
        const std::string cap = files.file("rif.cap");
        background_process monitor(KESTRUM_BIN, {"/rif-log-file", cap, sim.port, "MONITOR"});
        ASSERT_TRUE(monitor.started);
        ASSERT_TRUE(monitor.wait_for_output("RIF statistics", 10000)) << monitor.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        monitor.signal(signal_number);
        run_result r = monitor.wait(5000);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(0, r.exit_status);
        ASSERT_TRUE(sim.sync());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.out, m, std::regex(STATS + "( within 0 seconds)?\n" + STATS +
                                                          " within 0 seconds\n")))
            << r.out;
        const std::string bytes = read_file_bytes(cap);
        capture_contents file = decode_capture(bytes);
        ASSERT_TRUE(file.clean) << file.problem;
        EXPECT_EQ(0u, file.partial_tail);
        EXPECT_EQ(std::to_string(file.records.size()), m[4].str());
        EXPECT_EQ(std::to_string(bytes.size()), m[5].str());
        EXPECT_GE(file.records.size(), 50u);
        expect_records_are_sent(file, sent_logs(sim.transcript()), 100);
    }
}

TEST(Monitor, KilledOutrightKeepsEveryRecordBeforeTheKill) {
    sim_fixture sim(stream_scenario(3000));
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("rif.cap");
    background_process monitor(KESTRUM_BIN, {"/rif-log-file", cap, sim.port, "MONITOR"});
    ASSERT_TRUE(monitor.started);
    ASSERT_TRUE(monitor.wait_for_output("RIF statistics", 10000)) << monitor.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    monitor.signal(SIGKILL);
    run_result r = monitor.wait(5000);
    EXPECT_EQ(128 + SIGKILL, r.exit_status);
    ASSERT_TRUE(sim.sync());
    capture_contents file = decode_capture(read_file_bytes(cap));
    ASSERT_TRUE(file.clean) << file.problem;
    EXPECT_GE(file.records.size(), 100u);
    // The simulator goes on sending until it sees the port closed.
    expect_records_are_sent(file, sent_logs(sim.transcript()), SIZE_MAX);
}

TEST(Monitor, DryRunRecordsNothingUntilItsLimit) {
    sim_fixture sim(stream_scenario(100));
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run r = sim.run({"/nosend", sim.port, "MONITOR", "/duration", "1"});
    EXPECT_EQ(0, r.run.exit_status);
    EXPECT_TRUE(std::regex_match(r.run.out,
                                 std::regex("RIF statistics: received 0 log entities \\(0 log bytes\\)( within 0 seconds)?\n"
                                            "Duration limit 1 sec achieved\r\n"
                                            "RIF statistics: received 0 log entities \\(0 log bytes\\) within 1 seconds\n")))
        << r.run.out;
}

// The README's line for stopping a capture from outside after a time, run as
// it stands there with this build's binary, the simulator's port and a file
// of the test's: the capture ends with its final statistics line, the file
// whole, and status 0 (plain `timeout` would end with 124, and without
// --foreground the second signal it sends to the process group can end the
// capture with 130).
TEST(Monitor, TheReadmesTimeoutLineEndsTheCaptureWithStatusZero) {
    const std::string readme = read_file_bytes(std::string(KESTRUM_SOURCE_DIR) + "/README.md");
    const size_t at = readme.find("timeout --foreground --preserve-status -s INT ");
    ASSERT_NE(std::string::npos, at) << "the README gives no timeout line";
    std::string line = readme.substr(at, readme.find('\n', at) - at);
    line = line.substr(0, line.find('#'));
    std::vector<std::string> words;
    for (size_t from = 0; from < line.size();) {
        size_t end = line.find(' ', from);
        if (end == std::string::npos) end = line.size();
        if (end > from) words.push_back(line.substr(from, end - from));
        from = end + 1;
    }
    ASSERT_GE(words.size(), 6u);
    ASSERT_EQ("timeout", words[0]);

    sim_fixture sim(stream_scenario(40));
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("rif.cap");
    std::vector<std::string> args(words.begin() + 1, words.end());
    for (std::string& word : args) {
        if (word == "kestrum") word = KESTRUM_BIN;
        if (word == "u4") word = sim.port;
        if (word == "rif.cap") word = cap;
    }
    const run_result r = run_program("/usr/bin/timeout", args);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(0, r.exit_status) << line;
    EXPECT_EQ(std::string::npos, r.out.find("Duration limit")) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(STATS + " within \\d+ seconds\n$"))) << r.out;
    const std::string bytes = read_file_bytes(cap);
    capture_contents file = decode_capture(bytes);
    ASSERT_TRUE(file.clean) << file.problem;
    EXPECT_EQ(std::to_string(file.records.size()), m[1].str());
    EXPECT_EQ(std::to_string(bytes.size()), m[2].str());
    EXPECT_GT(file.records.size(), 0u);
}

// The file is the job: a RIF log file that cannot be created ends the capture
// before it starts, with status 2.
TEST(Monitor, RifLogFileInAMissingFolderEndsWithTwoBeforeCapturing) {
    sim_fixture sim(stream_scenario(100));
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("no/such/dir/x.cap");
    sim_run r = sim.run({"/rif-log-file", cap, sim.port, "MONITOR", "/duration", "60"});
    ASSERT_FALSE(r.run.timed_out);
    EXPECT_EQ(2, r.run.exit_status);
    EXPECT_EQ(rif_log_open_failed(cap), r.run.out);
    EXPECT_NE(0, access(cap.c_str(), F_OK));
}

// A capture file whose writes fail loses its records loudly: each one prints
// the failure, the capture runs to its limit, and the run ends with status 2.
TEST(Monitor, CaptureFileWhoseWritesFailEndsWithStatusTwo) {
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    sim_fixture sim(stream_scenario(20));
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run r = sim.run({"/rif-log-file", "/dev/full", sim.port, "MONITOR", "/duration", "1"});
    ASSERT_FALSE(r.run.timed_out);
    EXPECT_EQ(2, r.run.exit_status) << r.run.out;
    EXPECT_NE(std::string::npos, r.run.out.find("Failed to save RIF log ")) << r.run.out;
    EXPECT_NE(std::string::npos, r.run.out.find("Duration limit 1 sec achieved\r\n")) << r.run.out;
}

}  // namespace
