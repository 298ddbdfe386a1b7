// kestrum-logdump as a user runs it: the listing of a capture that MONITOR
// made, --raw for pipes, the exit statuses, standard input, --follow on a
// file being written, --pcap, --help and --version.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <regex>
#include <string>

#include "support/background_process.h"
#include "support/capture_file.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// Ends with a slash because the tests append bare file names to it.
const std::string RECORDED = std::string(KESTRUM_TEST_DATA_DIR) + "/logdump/recorded/";

// Runs the tool with arguments only. Tests that feed its standard input call run_program
// themselves.
run_result logdump(const std::vector<std::string>& args) { return run_program(KESTRUM_LOGDUMP_BIN, args); }

// The capture is made by the real MONITOR command and decoded a second time by the test's own
// decode_capture, which gives the number of records and the messages that the tool's output is
// compared with.
TEST(Logdump, ListsACaptureThatMonitorMade) {
    sim_fixture sim(R"({ "logs": { "messages": [ { "text": "hello" }, "1B00" ], "rate": 50 } })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("rif.cap");
    sim_run r = sim.run({"/rif-log-file", cap, sim.port, "MONITOR", "/duration", "1"});
    ASSERT_EQ(0, r.run.exit_status);
    capture_contents file = decode_capture(read_file_bytes(cap));
    // At 50 messages per second for one second about 50 records are possible. The low bound leaves
    // room for a slow machine and still rules out an empty capture, for which the comparisons
    // below would prove little.
    ASSERT_GE(file.records.size(), 10u);

    run_result listed = logdump({cap});
    EXPECT_EQ(0, listed.exit_status);
    // One complete line of the listing: UTC time with six decimals, message length, hex digits and
    // quoted text. The two alternatives are the two messages of the scenario, with unprintable
    // bytes shown as \x escapes.
    std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (5 68656C6C6F "hello"|2 1B00 "\\x1B\\x00")\n)");
    size_t lines = 0;
    for (std::sregex_iterator it(listed.out.begin(), listed.out.end(), line), end; it != end; ++it) ++lines;
    EXPECT_EQ(file.records.size(), lines);

    run_result raw = logdump({"--raw", cap});
    EXPECT_EQ(0, raw.exit_status);
    std::string messages;
    // --raw writes the messages back to back without separators or times, so the expected text is
    // their plain concatenation.
    for (const capture_entry& e : file.records) messages.append(e.message.begin(), e.message.end());
    EXPECT_EQ(messages, raw.out);
}

// 0 stands for a capture read without faults, 1 for one with damaged parts, and 2 for a file that
// cannot be opened or a wrong command line. Damage does not hide the good records: --raw still
// prints them and reports the faults on standard error.
TEST(Logdump, ExitStatuses) {
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } rows[] = {
        {{RECORDED + "clean.cap"}, 0, "", ""},
        {{RECORDED + "damaged.cap"}, 1, "", ""},
        {{"--raw", RECORDED + "damaged.cap"}, 1, "firstsecondthird",
         "offset 0: 2 bytes outside any record\n"},
        {{RECORDED + "no-such-file.cap"}, 2, "", "kestrum-logdump: cannot open '" + RECORDED + "no-such-file.cap'"},
        {{}, 2, "", "usage: kestrum-logdump [--raw] FILE\n"},
        {{"a", "b"}, 2, "", "usage: kestrum-logdump [--raw] FILE\n"},
    };
    for (const row& r : rows) {
        run_result got = logdump(r.args);
        EXPECT_EQ(r.status, got.exit_status);
        // An empty expectation means that the stream is not checked, in contrast to the
        // CommandLine test, where it means that the stream must be empty.
        if (!r.out.empty()) {
            EXPECT_EQ(r.out, got.out);
        }
        if (!r.err.empty()) {
            // Position 0 makes this a comparison of the beginning only, so further text may
            // follow.
            EXPECT_EQ(0u, got.err.find(r.err)) << got.err;
        }
    }
}

// The records appear in file order even though their times jump backwards. A message without bytes
// is shown as a single dash, and quotes and backslashes inside the text are escaped.
const std::string CLEAN_LISTING =
    "2024-01-01T00:00:00.500000Z 3 011B02 \"\\x01\\x1B\\x02\"\n"
    "2024-01-01T00:00:00.000027Z 7 626F6F74206F6B \"boot ok\"\n"
    "2024-01-01T00:00:01.999999Z 0 -\n"
    "1970-01-01T00:00:00.000000Z 12 7361792022686922205C6F2F \"say \\\"hi\\\" \\\\o/\"\n";

// One capture record of `message` at `seconds`.`microseconds`, escaped.
std::string record(uint32_t seconds, uint32_t microseconds, const std::string& message) {
    std::string body;
    for (uint32_t v : {seconds, microseconds}) {
        // The lowest byte comes first. For example, 27 microseconds become 1B 00 00 00.
        for (int i = 0; i < 4; ++i) body += static_cast<char>(v >> (8 * i) & 0xFF);
    }
    body += message;
    std::string out = "\x1B\xAF";
    // The timestamp is escaped along with the message, so those 27 microseconds take five bytes,
    // 1B 1B 00 00 00. The opening and closing markers are added outside this loop, because
    // doubling their 1B would destroy them.
    for (char c : body) {
        out += c;
        if (c == '\x1B') out += c;
    }
    return out + "\x1B\xB0";
}

// Appends as a capture writer does, without rewriting what is there.
void append_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "ab");
    // A fatal failure leaves only this helper; the calling test goes on.
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
    // Closing flushes the buffered bytes, and only then can a follower see them.
    std::fclose(f);
}

TEST(Logdump, CommandLine) {
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out;  // exact
        std::string err;  // exact
    } rows[] = {
        {{RECORDED + "clean.cap"}, 0, CLEAN_LISTING, ""},
        {{"--time", "utc", RECORDED + "clean.cap"}, 0, CLEAN_LISTING, ""},
        {{"--time", "relative", RECORDED + "clean.cap"},
         0,
         "+0.000000 3 011B02 \"\\x01\\x1B\\x02\"\n"
         "-0.499973 7 626F6F74206F6B \"boot ok\"\n"
         "+1.499999 0 -\n"
         "-1704067200.500000 12 7361792022686922205C6F2F \"say \\\"hi\\\" \\\\o/\"\n",
         ""},
        {{"--time", "delta", RECORDED + "clean.cap"},
         0,
         "+0.000000 3 011B02 \"\\x01\\x1B\\x02\"\n"
         "-0.499973 7 626F6F74206F6B \"boot ok\"\n"
         "+1.999972 0 -\n"
         "-1704067201.999999 12 7361792022686922205C6F2F \"say \\\"hi\\\" \\\\o/\"\n",
         ""},
        {{"--version"}, 0, "kestrum-logdump 1.0.0.57\n", ""},
        {{"--time", "gmt", RECORDED + "clean.cap"}, 2, "",
         "usage: kestrum-logdump [--raw] FILE\n"
         "       kestrum-logdump [-f|--follow] [--time utc|local|relative|delta] [--raw | --pcap OUT] FILE|-\n"},
        {{"--raw", "--pcap", "out.pcap", RECORDED + "clean.cap"}, 2, "",
         "usage: kestrum-logdump [--raw] FILE\n"
         "       kestrum-logdump [-f|--follow] [--time utc|local|relative|delta] [--raw | --pcap OUT] FILE|-\n"},
        {{"--bogus", RECORDED + "clean.cap"}, 2, "",
         "usage: kestrum-logdump [--raw] FILE\n"
         "       kestrum-logdump [-f|--follow] [--time utc|local|relative|delta] [--raw | --pcap OUT] FILE|-\n"},
        {{"--time"}, 2, "",
         "usage: kestrum-logdump [--raw] FILE\n"
         "       kestrum-logdump [-f|--follow] [--time utc|local|relative|delta] [--raw | --pcap OUT] FILE|-\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.empty() ? "" : r.args[0]);
        run_result got = logdump(r.args);
        EXPECT_EQ(r.status, got.exit_status);
        EXPECT_EQ(r.out, got.out);
        EXPECT_EQ(r.err, got.err);
    }
    run_result help = logdump({"--help"});
    EXPECT_EQ(0, help.exit_status);
    // The help text starts with the usage line but goes to standard output with status 0, whereas
    // a wrong command line prints its usage to standard error with status 2.
    EXPECT_EQ(0u, help.out.find("usage: kestrum-logdump [--raw] FILE\n"));
    for (const char* option : {"--follow", "--time local", "--time relative", "--time delta", "--pcap OUT", "--raw"}) {
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    }
}

// A dash in place of the file name selects standard input, and the result must match that of the
// same bytes read from a file.
TEST(Logdump, StandardInput) {
    run_options in;
    in.stdin_data = read_file_bytes(RECORDED + "clean.cap");
    run_result got = run_program(KESTRUM_LOGDUMP_BIN, {"-"}, in);
    EXPECT_EQ(0, got.exit_status);
    EXPECT_EQ(CLEAN_LISTING, got.out);

    in.stdin_data = read_file_bytes(RECORDED + "damaged.cap");
    got = run_program(KESTRUM_LOGDUMP_BIN, {"--raw", "-"}, in);
    EXPECT_EQ(1, got.exit_status);
    EXPECT_EQ("firstsecondthird", got.out);

    // Followed, a pipe is read until its writer closes it; a record cut by
    // that end is reported like one cut by the end of a file.
    in.stdin_data = read_file_bytes(RECORDED + "clean.cap") + std::string("\x1B\xAF\x01\x02", 4);
    got = run_program(KESTRUM_LOGDUMP_BIN, {"--follow", "-"}, in);
    EXPECT_EQ(1, got.exit_status);
    EXPECT_EQ(CLEAN_LISTING + "offset 72: record cut short by the end of the file after 4 bytes\n", got.out);
}

TEST(Logdump, PcapFileOfTheRecords) {
    temp_dir files;
    const std::string cap = files.file("in.cap");
    // 27 microseconds and the message 1B 00 both contain the escape byte, and the message also
    // contains a zero, so the test covers removing escapes as well as bytes that would end a C
    // string.
    write_file_bytes(cap, record(0x65920080u, 500000u, "boot ok") + record(0x65920081u, 27u, std::string("\x1B\x00", 2)));
    const std::string pcap = files.file("out.pcap");
    run_result got = logdump({"--pcap", pcap, cap});
    EXPECT_EQ(0, got.exit_status);
    EXPECT_EQ("", got.out);
    // The little-endian pcap header: magic number for microsecond times, version 2.4, two zero
    // fields, snapshot length 264 and link type 147. The explicit length of 24 is needed because
    // the literal contains zero bytes.
    const std::string header("\xD4\xC3\xB2\xA1\x02\x00\x04\x00" "\0\0\0\0" "\0\0\0\0" "\x08\x01\0\0" "\x93\0\0\0", 24);
    // Each packet has a 16-byte header with the seconds, the microseconds and the length twice.
    // The packet data repeats the 8 timestamp bytes before the message, so "boot ok" gives 8 + 7 =
    // 15, or 0x0F. 500000 microseconds are 0x07A120, stored as 20 A1 07 00.
    const std::string first = std::string("\x80\x00\x92\x65" "\x20\xA1\x07\x00" "\x0F\0\0\0" "\x0F\0\0\0", 16) +
                              std::string("\x80\x00\x92\x65" "\x20\xA1\x07\x00", 8) + "boot ok";
    const std::string second = std::string("\x81\x00\x92\x65" "\x1B\0\0\0" "\x0A\0\0\0" "\x0A\0\0\0", 16) +
                               std::string("\x81\x00\x92\x65" "\x1B\0\0\0" "\x1B\x00", 10);
    EXPECT_EQ(header + first + second, read_file_bytes(pcap));

    // Faults go to standard error; the pcap file keeps the good records.
    got = logdump({"--pcap", pcap, RECORDED + "damaged.cap"});
    EXPECT_EQ(1, got.exit_status);
    EXPECT_EQ(0u, got.err.find("offset 0: 2 bytes outside any record\n"));
    // The file header, three packet headers, three timestamps and the messages "first", "second"
    // and "third" make 112 bytes. The same path was used before, so this size also shows that the
    // old contents were replaced.
    EXPECT_EQ(24u + 3u * 16u + 3u * 8u + 5u + 6u + 5u, read_file_bytes(pcap).size());

    got = logdump({"--pcap", files.file("no-such-dir/out.pcap"), cap});
    EXPECT_EQ(2, got.exit_status);
    EXPECT_EQ(0u, got.err.find("kestrum-logdump: cannot create '")) << got.err;
}

// Both signals must end the follower in an orderly way, with status 0 and nothing on standard
// error.
TEST(Logdump, FollowPrintsAppendedRecordsWholeUntilStopped) {
    temp_dir files;
    const std::string cap = files.file("growing.cap");
    for (int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop);
        write_file_bytes(cap, record(1704067200u, 0u, "one"));
        background_process follow(KESTRUM_LOGDUMP_BIN, {"--follow", "--time", "relative", cap});
        ASSERT_TRUE(follow.started);
        // Waiting for the first record makes sure that the follower is already reading before the
        // file grows. The 30 seconds are only an upper limit.
        ASSERT_TRUE(follow.wait_for_output("\"one\"\n", 30000)) << follow.output();

        // A record written in two pieces is printed once, when it is whole.
        const std::string two = record(1704067201u, 250000u, "two");
        // Seven of the 15 bytes: the opening marker, the four bytes of the seconds and one byte of
        // the microseconds.
        append_file(cap, two.substr(0, 7));
        // Gives the follower time to meet the incomplete record. Without the pause, both pieces
        // might be read together and the check below would show nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ("+0.000000 3 6F6E65 \"one\"\n", follow.output());
        append_file(cap, two.substr(7));
        ASSERT_TRUE(follow.wait_for_output("\"two\"\n", 30000)) << follow.output();
        EXPECT_EQ("+0.000000 3 6F6E65 \"one\"\n+1.250000 3 74776F \"two\"\n", follow.output());

        follow.signal(stop);
        run_result end = follow.wait(30000);
        EXPECT_FALSE(end.timed_out);
        EXPECT_EQ(0, end.exit_status);
        EXPECT_EQ("", end.err);
    }
}

// The new contents must be shorter than what was already read, here 17 bytes after 57, so that the
// file has visibly shrunk below the reading position.
TEST(Logdump, FollowReadsATruncatedFileFromItsStart) {
    temp_dir files;
    const std::string cap = files.file("restarted.cap");
    write_file_bytes(cap, record(0, 0, "first run, a long message") + record(0, 1, "and more"));
    background_process follow(KESTRUM_LOGDUMP_BIN, {"-f", cap});
    ASSERT_TRUE(follow.started);
    // The follower must have reached the second record before the file is replaced; otherwise it
    // might see only the new contents and have no truncation to report.
    ASSERT_TRUE(follow.wait_for_output("\"and more\"\n", 30000)) << follow.output();
    write_file_bytes(cap, record(0, 2, "again"));
    ASSERT_TRUE(follow.wait_for_output("\"again\"\n", 30000)) << follow.output();
    follow.signal(SIGTERM);
    run_result end = follow.wait(30000);
    EXPECT_EQ(0, end.exit_status);
    EXPECT_EQ("kestrum-logdump: file truncated, reading it from its start\n", end.err);
}

TEST(Logdump, FollowsACaptureThatMonitorIsWriting) {
    sim_fixture sim(R"({ "logs": { "messages": [ { "text": "hello" } ], "rate": 20 } })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("rif.cap");
    // The follower starts before MONITOR does, so the file has to exist already.
    write_file_bytes(cap, "");
    background_process follow(KESTRUM_LOGDUMP_BIN, {"--follow", cap});
    ASSERT_TRUE(follow.started);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sim_run r = sim.run({"/rif-log-file", cap, sim.port, "MONITOR", "/duration", "2"});
    ASSERT_EQ(0, r.run.exit_status);
    capture_contents file = decode_capture(read_file_bytes(cap));
    ASSERT_GE(file.records.size(), 5u);
    // Holds the complete listing of the finished capture, not just a time. The followed output
    // must end up equal to it, so a record that is lost, repeated or printed in pieces fails the
    // test.
    const std::string last_time = logdump({cap}).out;
    ASSERT_TRUE(follow.wait_for_output(last_time, 30000)) << follow.output();
    follow.signal(SIGINT);
    run_result end = follow.wait(30000);
    EXPECT_EQ(0, end.exit_status);
    EXPECT_EQ(last_time, end.out);
}

}  // namespace
