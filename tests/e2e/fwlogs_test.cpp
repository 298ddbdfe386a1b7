// FWLOGS through the real binary against the simulator's log leaves and RIF
// log stream: what each source records, the history leaf's single pass, the
// cases of the leaf data, the read size that the chip's identity implies,
// the set-up errors, and a capture stopped from outside.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// The leaf that "/source leaf" polls, as the start message names it. The tests count requests to
// it, to check the polling pace or that no capture began.
constexpr uint32_t LIVE = 0x00011007;
// The leaf behind "/source leafhist", which can also be given by its number, as in "/source
// 0001070A". It is read in a single pass and not polled.
constexpr uint32_t HISTORY = 0x0001070A;
const std::string QP7500 = "C011510600001A06";  // reads of 440 bytes


// Leaves out the timestamps, so a test can compare the content, order and number of the messages
// with one equality check.
std::vector<std::string> messages_of(const capture_contents& file) {
    std::vector<std::string> out;
    for (const capture_entry& e : file.records) out.push_back(text_of(e.message));
    return out;
}

// Six messages at two per read need three reads, so the first statistics line reports 2 entities
// and the last one 6. The plain string "1B1B" is hex for two 0x1B bytes, and "" is an empty
// message that must still be recorded as an entry of its own.
TEST(Fwlogs, LeafSourceRecordsEveryMessageInOrder) {
    sim_fixture sim(R"({ "chips": [ { "identity": ")" + QP7500 + R"(", "log_leaf": {
        "messages": [ {"text": "one"}, {"text": "two"}, {"text": "three"}, "", "1B1B", {"text": "six"} ],
        "per_read": 2 } } ] })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("fw.cap");
    // Taken just before and after the run, these two times bound every timestamp that the capture
    // may hold.
    const uint64_t before = wall_clock_us();
    sim_run r = sim.run({sim.port, "FWLOGS", "/source", "leaf", "/o", cap, "/duration", "1", "/interval", "100"});
    const uint64_t after = wall_clock_us();
    EXPECT_EQ(0, r.run.exit_status);
    const std::string bytes = read_file_bytes(cap);
    // Only the first byte count is left open. The last one must equal the size of the file on
    // disk, so it has to include everything written and not just the message text. The first
    // statistics line may come with or without its time clause.
    EXPECT_TRUE(std::regex_match(
        r.run.out,
        std::regex("Starting FW log capture to file '" + cap +
                   "' from leaf 00011007 for 1 seconds with polling interval 100 ms and file size limit 20971520 "
                   "bytes\r\n"
                   "FW log statistics: received 2 log entities \\(\\d+ log bytes\\)( within 0 seconds)?\n"
                   "Duration limit 1 sec achieved\r\n"
                   "FW log statistics: received 6 log entities \\(" +
                   std::to_string(bytes.size()) + " log bytes\\) within 1 seconds\n")))
        << r.run.out;
    capture_contents file = decode_capture(bytes);
    ASSERT_TRUE(file.clean) << file.problem;
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three", "", "\x1B\x1B", "six"}), messages_of(file));
    for (const capture_entry& e : file.records) {
        EXPECT_GE(e.timestamp_us, before);
        EXPECT_LE(e.timestamp_us, after);
    }
    // About one read every 100 ms, each of 440 bytes.
    std::vector<seen_request> reads = requests_for(r.transcript, LIVE);
    // One second at 100 ms gives about 10 reads. The lower bound leaves room for a slow machine,
    // and the upper one catches a capture that does not wait out the interval.
    EXPECT_GE(reads.size(), 6u);
    EXPECT_LE(reads.size(), 12u);
    for (const seen_request& q : reads) EXPECT_EQ(440u, q.size);
}

// The start message repeats the -5 as it was given, so the wait really used shows only in the
// number of reads. At 30 ms one second holds about 33 of them. The upper bound of 35 rules out
// polling without a wait or at the 20 ms used when no interval is given (about 50), and the lower
// bound of 12 rules out a wait of 100 ms (about 10).
TEST(Fwlogs, NegativeIntervalIsPrintedAndWaitsThirtyMilliseconds) {
    sim_fixture sim(R"({ "chips": [ { "identity": ")" + QP7500 + R"(", "log_leaf": { } } ] })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    sim_run r = sim.run({sim.port, "FWLOGS", "/source", "leaf", "/o", files.file("f.cap"), "/duration", "1",
                         "/interval", "-5"});
    EXPECT_EQ(0, r.run.exit_status);
    EXPECT_NE(std::string::npos, r.run.out.find("for 1 seconds with polling interval -5 ms and file size limit"));
    std::vector<seen_request> reads = requests_for(r.transcript, LIVE);
    EXPECT_GE(reads.size(), 12u);
    EXPECT_LE(reads.size(), 35u);
}

// The third argument list sets a duration, an interval and a file size of 1 byte, yet the expected
// output is the same as without them: no limits in the start message, no line about a limit
// reached, and both messages recorded.
TEST(Fwlogs, HistoryLeafIsReadOnceWhateverTheLimits) {
    sim_fixture sim(R"({ "chips": [ { "identity": ")" + QP7500 + R"(", "log_history": {
        "messages": [ {"text": "old 1"}, {"text": "old 2"} ], "repeat": true, "per_read": 2 } } ] })");
    ASSERT_TRUE(sim.ok) << sim.error;
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"/source", "leafhist"}, std::vector<std::string>{"/source", "0001070A"},
          std::vector<std::string>{"/source", "leafhist", "/duration", "5", "/interval", "10", "/file-size", "1"}}) {
        SCOPED_TRACE(extra[1] + (extra.size() > 2 ? " with limits" : ""));
        temp_dir files;
        const std::string cap = files.file("hist.cap");
        std::vector<std::string> args = {sim.port, "FWLOGS", "/o", cap};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_run r = sim.run(args);
        EXPECT_EQ(0, r.run.exit_status);
        const std::string bytes = read_file_bytes(cap);
        EXPECT_EQ("Starting FW log capture to file '" + cap + "' from leaf 0001070a\r\n"
                  "FW log statistics: received 2 log entities (" + std::to_string(bytes.size()) + " log bytes)\n",
                  r.run.out);
        // With "repeat" set, another poll would have found more messages, so a single request
        // shows that the capture stopped by itself and not for want of data.
        EXPECT_EQ(1u, requests_for(r.transcript, HISTORY).size());
        capture_contents file = decode_capture(bytes);
        // The simulator hands each message out once: the second and third runs find the leaf empty.
        EXPECT_TRUE(file.clean);
    }
}

struct leaf_data_case {
    const char* what;
    std::string batch;  // hex of the leaf data
    // Expected between the start message and the statistics line, in this order.
    std::string printed;
    // Messages expected in the capture; empty where nothing of the batch may be kept.
    std::vector<std::string> written;
};

// For hex text of whole bytes, n copies of a two-digit string make n bytes: repeat("41", 49) is 49
// bytes of 'A'.
std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Leaf data is a run of messages, each a length byte followed by that many bytes. In the first
// case 03 takes "ABC", 00 is an empty message and 02 takes "DE". Whatever is wrong with the data,
// the program reports it, writes its statistics and ends with status 0.
TEST(Fwlogs, LeafDataCases) {
    // Stands for the loss of the whole batch: in the cases that print it, messages that were
    // decoded before the bad one are not written either.
    const std::string FAILED = "Failed to read leaf 0x0001070a, ZEQ ret code:0xfffffff0\r\n";
    const std::string OUTSIDE = "Leaf data is outside of available input buffer\r\n";
    const std::string NO_FIT = "Log message cannot fit into output FwLogsLeafInfo\r\n";
    const std::string TOO_MANY = "Found 49 messages count exceeds available output for 48 messages only\r\n";
    // What follows an unusable length byte decides the outcome. In "0141 31 424344" the length
    // 0x31 (49) has bytes after it, so the read fails and the "A" before it is lost. In "0141 0142
    // 31" the same length is the last byte, so the complaints are printed but "A" and "B" are
    // kept. The limit of 48 messages works alike: a 49th length byte at the very end costs
    // nothing, while one byte more drops all 48. The last case has 441 bytes against a read of
    // 440.
    const std::vector<leaf_data_case> cases = {
        {"three messages, one of them empty", "0341424300024445", "", {"ABC", "", "DE"}},
        {"a message running past the data", "054142", OUTSIDE + FAILED, {}},
        {"no data", "", "", {}},
        {"length 49 with bytes after it", "0141" "31" "424344", OUTSIDE + NO_FIT + FAILED, {}},
        {"length 49 as the last byte", "0141" "0142" "31", OUTSIDE + NO_FIT, {"A", "B"}},
        {"length 49 with 49 bytes after it", "31" + repeat("41", 49), NO_FIT + FAILED, {}},
        {"49 messages, the 49th length byte last", repeat("0158", 48) + "00", TOO_MANY,
         std::vector<std::string>(48, "X")},
        {"49 messages and one byte more", repeat("0158", 48) + "0000", TOO_MANY + FAILED, {}},
        {"more data than was asked for", repeat("00", 441), FAILED, {}},
    };
    for (const leaf_data_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own simulator, because the batch is part of the scenario that the
        // simulator is started with.
        sim_fixture sim(R"({ "chips": [ { "identity": ")" + QP7500 + R"(", "log_history": { "batches": [ ")" +
                        c.batch + R"(" ] } } ] })");
        ASSERT_TRUE(sim.ok) << sim.error;
        temp_dir files;
        const std::string cap = files.file("hist.cap");
        sim_run r = sim.run({sim.port, "FWLOGS", "/source", "leafhist", "/o", cap});
        EXPECT_EQ(0, r.run.exit_status);
        const std::string bytes = read_file_bytes(cap);
        EXPECT_EQ("Starting FW log capture to file '" + cap + "' from leaf 0001070a\r\n" + c.printed +
                      "FW log statistics: received " + std::to_string(c.written.size()) + " log entities (" +
                      std::to_string(bytes.size()) + " log bytes)\n",
                  r.run.out);
        capture_contents file = decode_capture(bytes);
        ASSERT_TRUE(file.clean);
        EXPECT_EQ(c.written, messages_of(file));
    }
}

// The first two identities differ in a single digit and lie on either side of the change from 480
// to 440 bytes. The last case uses the QN41 identity, which gives 480 when it can be read; with no
// reply to the identity request the program warns, falls back to 440 and still captures.
TEST(Fwlogs, ReadSizeFollowsTheChipIdentity) {
    struct identity_case {
        const char* what;
        std::string identity;
        // Pasted in right after the messages array, so it has to begin with a comma when it is not
        // empty.
        std::string leaf_extra;  // more keys of the history leaf
        // Pasted in after the chips array, as a member of the outermost object; it too has to
        // begin with a comma.
        std::string faults;
        uint32_t size;
        std::string printed;     // before the start message
    };
    const std::string TIMEOUT = "Timeout reached while receiving RIF response (500 ms elapsed) \n";
    const std::vector<identity_case> cases = {
        {"QP52 2.3.19", "C020330200000100", "", "", 480, ""},
        {"QP52 2.3.20", "C020340200000100", "", "", 440, ""},
        {"QP7500", QP7500, "", "", 440, ""},
        {"QN41", "4012301000000000", "", "", 480, ""},
        {"family NONE", "8000000000000000", "", "", 440, ""},
        {"identity unreadable", "4012301000000000", R"(, "read_size": 440)",
         R"(, "faults": [ { "kind": "no_reply", "leaf": "0x00010300" } ])", 440,
         TIMEOUT + "Warning: failed to read FW version\r\n"},
    };
    for (const identity_case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_fixture sim(R"({ "chips": [ { "identity": ")" + c.identity +
                        R"(", "log_history": { "messages": [ {"text": "hi"} ])" + c.leaf_extra + " } } ]" + c.faults +
                        " }");
        ASSERT_TRUE(sim.ok) << sim.error;
        temp_dir files;
        const std::string cap = files.file("hist.cap");
        sim_run r = sim.run({sim.port, "FWLOGS", "/source", "leafhist", "/o", cap});
        EXPECT_EQ(0, r.run.exit_status);
        EXPECT_EQ(c.printed + "Starting FW log capture to file '" + cap + "' from leaf 0001070a\r\n" +
                      "FW log statistics: received 1 log entities (" + std::to_string(read_file_bytes(cap).size()) +
                      " log bytes)\n",
                  r.run.out);
        std::vector<seen_request> reads = requests_for(r.transcript, HISTORY);
        ASSERT_EQ(1u, reads.size());
        EXPECT_EQ(c.size, reads[0].size);
    }
}

// At 50 messages a second, one second should give about 50, and 30 is enough to pass. The
// simulator may have sent more than was recorded, so the file is compared with the start of what
// was sent: record i must be message i, which allows no gap, no repeat and no lost first message.
TEST(Fwlogs, RifSourceWritesTheStreamIntoTheOutputFile) {
    sim_fixture sim(R"({ "logs": { "messages": [ {"text": "rif "} ], "sequence": true, "rate": 50 } })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("fwlogs.cap");
    sim_run r = sim.run({sim.port, "FWLOGS", "/source", "rif", "/o", cap, "/duration", "1"});
    EXPECT_EQ(0, r.run.exit_status);
    const std::string bytes = read_file_bytes(cap);
    EXPECT_TRUE(std::regex_match(
        r.run.out, std::regex("Starting RIF log capture to file '" + cap +
                              "' for 1 seconds and file size limit 20971520 bytes\r\n"
                              "RIF statistics: received \\d+ log entities \\(\\d+ log bytes\\)( within 0 seconds)?\n"
                              "Duration limit 1 sec achieved\r\n"
                              "RIF statistics: received \\d+ log entities \\(" +
                              std::to_string(bytes.size()) + " log bytes\\) within 1 seconds\n")))
        << r.run.out;
    capture_contents file = decode_capture(bytes);
    ASSERT_TRUE(file.clean) << file.problem;
    std::vector<std::vector<uint8_t>> sent = sent_logs(r.transcript);
    ASSERT_GE(file.records.size(), 30u);
    ASSERT_LE(file.records.size(), sent.size());
    for (size_t i = 0; i < file.records.size(); ++i) EXPECT_EQ(sent[i], file.records[i].message);
    // This source takes its messages from the stream alone and must not poll the log leaf as well.
    EXPECT_TRUE(requests_for(r.transcript, LIVE).empty());
}

// The whole output is compared, so no start message may come before the error. The third case has
// all the options it needs and fails only because the folder does not exist.
TEST(Fwlogs, SetUpErrors) {
    sim_fixture sim(R"({ "chips": [ { "identity": ")" + QP7500 + R"(", "log_leaf": { } } ] })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    struct error_case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"FWLOGS", "/source", "leaf"}, "FWLOGS requires /output <file> to be set\n"},
        {{"FWLOGS", "/o", files.file("x.cap")}, "FWLOGS requires /source <leaf> to be set\n"},
        {{"FWLOGS", "/source", "leaf", "/o", files.file("no/such/dir.cap")},
         "Failed to open FW log file '" + files.file("no/such/dir.cap") + "' for writing\r\n"},
    };
    for (const error_case& c : cases) {
        std::vector<std::string> args = {sim.port};
        args.insert(args.end(), c.args.begin(), c.args.end());
        sim_run r = sim.run(args);
        EXPECT_EQ(2, r.run.exit_status);
        EXPECT_EQ(c.out, r.run.out);
        EXPECT_TRUE(requests_for(r.transcript, LIVE).empty());
    }
}

// Whatever the source, a capture whose output or RIF log file cannot be made
// ends with status 2 before it reads or prints anything of the capture.
TEST(Fwlogs, FileInAMissingFolderEndsWithTwoBeforeCapturing) {
    // Both the leaf and the RIF stream have an endless supply of messages, so a capture that began
    // in spite of the error would have something to read.
    sim_fixture sim(R"({ "chips": [ { "identity": ")" + QP7500 + R"(", "log_leaf": {
        "messages": [ {"text": "one"} ], "repeat": true } } ],
        "logs": { "messages": [ { "text": "tick" } ], "rate": 100 } })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string missing = files.file("no/such/dir/x.cap");
    const std::string fw_failed = "Failed to open FW log file '" + missing + "' for writing\r\n";
    struct missing_case {
        const char* what;
        std::vector<std::string> args;
        // A RIF log file that cannot be opened gives the same message with either source. It is
        // enough to end the leaf capture, although that capture's own output file could be made.
        std::string out;
    } cases[] = {
        {"rif source, output file", {"FWLOGS", "/source", "rif", "/o", missing, "/duration", "60"},
         rif_log_open_failed(missing)},
        {"rif source, RIF log file", {"/rif-log-file", missing, "FWLOGS", "/source", "rif", "/duration", "60"},
         rif_log_open_failed(missing)},
        {"leaf source, output file", {"FWLOGS", "/source", "leaf", "/o", missing, "/duration", "60"}, fw_failed},
        {"leaf source, RIF log file",
         {"/rif-log-file", missing, "FWLOGS", "/source", "leaf", "/o", files.file("fw.cap"), "/duration", "60"},
         rif_log_open_failed(missing)},
    };
    for (const missing_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the port has to go into the middle when an option comes before the
        // keyword: "/rif-log-file", the path, the port, then "FWLOGS".
        std::vector<std::string> args = c.args;
        // The port word stands right before the keyword.
        args.insert(std::find(args.begin(), args.end(), "FWLOGS"), sim.port);
        sim_run r = sim.run(args);
        ASSERT_FALSE(r.run.timed_out);
        EXPECT_EQ(2, r.run.exit_status);
        EXPECT_EQ(c.out, r.run.out);
        EXPECT_TRUE(requests_for(r.transcript, LIVE).empty());
        // Neither the file nor its missing folder may have been created along the way.
        EXPECT_NE(0, access(missing.c_str(), F_OK));
    }
}

TEST(Fwlogs, StopSignalsEndTheCaptureWithEveryReadRecordInTheFile) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
        sim_fixture sim(R"({ "chips": [ { "identity": ")" + QP7500 + R"(", "log_leaf": {
            "messages": [ {"text": "alpha"}, {"text": "beta"}, "00FF1B" ], "repeat": true, "per_read": 3 } } ] })");
        ASSERT_TRUE(sim.ok) << sim.error;
        temp_dir files;
        const std::string cap = files.file("fw.cap");
        // Without a duration the start message says "for 0 seconds", which means no time limit:
        // the capture goes on until the signal comes.
        background_process fwlogs(KESTRUM_BIN, {sim.port, "FWLOGS", "/source", "leaf", "/o", cap});
        ASSERT_TRUE(fwlogs.started);
        // Waiting for the first statistics line makes sure that the signal arrives during the
        // capture and not while the program is still starting.
        ASSERT_TRUE(fwlogs.wait_for_output("FW log statistics", 10000)) << fwlogs.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        fwlogs.signal(signal_number);
        run_result r = fwlogs.wait(5000);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(0, r.exit_status);
        ASSERT_TRUE(sim.sync());
        const std::string bytes = read_file_bytes(cap);
        std::smatch m;
        // The optional time clause is group 1, even when it is absent, so the final entity and
        // byte counts are groups 2 and 3.
        ASSERT_TRUE(std::regex_match(
            r.out, m,
            std::regex("Starting FW log capture to file '" + cap +
                       "' from leaf 00011007 for 0 seconds with polling interval 20 ms and file size limit 20971520 "
                       "bytes\r\n"
                       "FW log statistics: received 3 log entities \\(\\d+ log bytes\\)( within 0 seconds)?\n"
                       "FW log statistics: received (\\d+) log entities \\((\\d+) log bytes\\) within 0 seconds\n")))
            << r.out;
        capture_contents file = decode_capture(bytes);
        ASSERT_TRUE(file.clean) << file.problem;
        EXPECT_EQ(0u, file.partial_tail);
        EXPECT_EQ(m[2].str(), std::to_string(file.records.size()));
        EXPECT_EQ(m[3].str(), std::to_string(bytes.size()));
        // Every read's three messages are in the file, in turn.
        EXPECT_EQ(3 * requests_for(sim.transcript(), LIVE).size(), file.records.size());
        // In 500 ms at the default 20 ms there is time for about 25 reads, or 75 records. Thirty
        // records need only ten reads, which leaves room for a slow machine.
        EXPECT_GE(file.records.size(), 30u);
        // The length is given because the third message begins with a zero byte, at which a plain
        // C string would end.
        const std::vector<std::string> cycle = {"alpha", "beta", std::string("\x00\xFF\x1B", 3)};
        for (size_t i = 0; i < file.records.size(); ++i) EXPECT_EQ(cycle[i % 3], text_of(file.records[i].message));
    }
}

TEST(Fwlogs, ASecondStopSignalEndsTheProcessAtOnce) {
    // Every read of the leaf waits out its 500 ms time-out, so the first
    // signal finds the capture inside a read, which it lets finish.
    sim_fixture sim(R"({ "chips": [ { "identity": ")" + QP7500 + R"(", "log_leaf": { } } ],
        "faults": [ { "kind": "no_reply", "leaf": "0x00011007" } ] })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    background_process fwlogs(KESTRUM_BIN, {sim.port, "FWLOGS", "/source", "leaf", "/o", files.file("f.cap")});
    ASSERT_TRUE(fwlogs.started);
    ASSERT_TRUE(fwlogs.wait_for_output("Starting FW log capture", 10000)) << fwlogs.output();
    // The signals go out about 100 ms and 150 ms after the start message, both well inside the 500
    // ms that the first read takes to time out. Longer pauses could let that read finish and the
    // capture end normally on the first signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fwlogs.signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fwlogs.signal(SIGINT);
    run_result r = fwlogs.wait(5000);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(128 + SIGINT, r.exit_status) << r.out;
    // The closing statistics belong to an orderly stop, which the second signal cuts short.
    EXPECT_EQ(std::string::npos, r.out.find("FW log statistics")) << r.out;
}

// SIGKILL cannot be caught, so the program gets no chance to flush or close anything. What the
// file holds afterwards must already have been handed to the system while the capture was running.
TEST(Fwlogs, KilledOutrightKeepsEveryPassBeforeTheKill) {
    sim_fixture sim(R"({ "chips": [ { "identity": ")" + QP7500 + R"(", "log_leaf": {
        "messages": [ {"text": "alpha"}, {"text": "beta"} ], "repeat": true, "per_read": 2 } } ] })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("fw.cap");
    background_process fwlogs(KESTRUM_BIN, {sim.port, "FWLOGS", "/source", "leaf", "/o", cap, "/interval", "10"});
    ASSERT_TRUE(fwlogs.started);
    ASSERT_TRUE(fwlogs.wait_for_output("FW log statistics", 10000)) << fwlogs.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fwlogs.signal(SIGKILL);
    run_result r = fwlogs.wait(5000);
    EXPECT_EQ(128 + SIGKILL, r.exit_status);
    ASSERT_TRUE(sim.sync());
    capture_contents file = decode_capture(read_file_bytes(cap));
    ASSERT_TRUE(file.clean) << file.problem;
    // Even here the file must end on a whole record.
    EXPECT_EQ(0u, file.partial_tail);
    // Each pass is in the file once its read is answered; only the pass of
    // the last reply may be missing.
    size_t replies = 0;
    // Counts the responses for all leaves, not just the log leaf, so it can only be checked as
    // being no smaller than the number of log reads.
    for (const transcript_entry& e : sim.transcript()) replies += e.dir == "out" && e.kind == "response" ? 1 : 0;
    const size_t reads = requests_for(sim.transcript(), LIVE).size();
    // Has to come before the subtraction below: with no reads at all, the unsigned reads - 1 would
    // wrap to a huge number. With 40 reads, for example, 78 to 80 records are accepted.
    ASSERT_GE(reads, 10u);
    EXPECT_GE(file.records.size(), 2 * (reads - 1));
    EXPECT_LE(file.records.size(), 2 * reads);
    EXPECT_GE(replies, reads);
}

}  // namespace
