// kestrum-logdump as a user runs it: the listing of a capture that MONITOR
// made, --raw for pipes, the exit statuses, standard input, --follow on a
// file being written, and by name as tail -F does, --pcap, --help and
// --version.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <regex>
#include <string>

#include "support/background_process.h"
#include "support/capture_file.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// Folder of the captures kept as test data; the names below are appended directly, so the closing
// slash is needed. clean.cap and damaged.cap are used throughout, while no-such-file.cap stands
// for an input that cannot be opened.
const std::string RECORDED = std::string(KESTRUM_TEST_DATA_DIR) + "/logdump/recorded/";

// Runs the tool to its end and returns its status and both output streams. A run with --follow on
// a file ends by a signal, so those tests use background_process instead.
run_result logdump(const std::vector<std::string>& args) { return run_program(KESTRUM_LOGDUMP_BIN, args); }

TEST(Logdump, ListsACaptureThatMonitorMade) {
    sim_fixture sim(R"({ "logs": { "messages": [ { "text": "hello" }, "1B00" ], "rate": 50 } })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("rif.cap");
    sim_run r = sim.run({"/rif-log-file", cap, sim.port, "MONITOR", "/duration", "1"});
    ASSERT_EQ(0, r.run.exit_status);
    capture_contents file = decode_capture(read_file_bytes(cap));
    // The floor keeps the comparisons below from passing on an empty capture, where zero lines
    // would equal zero records.
    ASSERT_GE(file.records.size(), 10u);

    run_result listed = logdump({cap});
    EXPECT_EQ(0, listed.exit_status);
    // The two alternatives are the two messages of the scenario: length in bytes, hex digits, then
    // quoted text. The bytes 1B 00 are not printable and must appear as the visible text \x1B\x00,
    // which is why the backslashes are doubled for the regex.
    std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (5 68656C6C6F "hello"|2 1B00 "\\x1B\\x00")\n)");
    size_t lines = 0;
    for (std::sregex_iterator it(listed.out.begin(), listed.out.end(), line), end; it != end; ++it) ++lines;
    EXPECT_EQ(file.records.size(), lines);

    run_result raw = logdump({"--raw", cap});
    EXPECT_EQ(0, raw.exit_status);
    std::string messages;
    // --raw puts out the message bytes alone, with no times, separators or line ends, so the
    // expected text is the plain concatenation of the decoded messages.
    for (const capture_entry& e : file.records) messages.append(e.message.begin(), e.message.end());
    EXPECT_EQ(messages, raw.out);
}

TEST(Logdump, ExitStatuses) {
    struct row {
        std::vector<std::string> args;
        int status;
        // An empty out or err in a row means that stream is not compared, not that it must be
        // empty. The listing of damaged.cap, for example, is checked here by its status 1 alone.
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
        if (!r.out.empty()) {
            EXPECT_EQ(r.out, got.out);
        }
        if (!r.err.empty()) {
            // The text must stand at the very start of standard error, but more may follow it: the
            // usage has a second line, and the row for the missing file gives just the beginning
            // of its message.
            EXPECT_EQ(0u, got.err.find(r.err)) << got.err;
        }
    }
}

// Expected listing of clean.cap, shared by the file, --time utc and standard input tests. The
// records are not in time order: the second is earlier than the first and the last is at the
// epoch. An empty message is listed as length 0 and a dash, and quotes and backslashes inside the
// text get a backslash in front.
const std::string CLEAN_LISTING =
    "2024-01-01T00:00:00.500000Z 3 011B02 \"\\x01\\x1B\\x02\"\n"
    "2024-01-01T00:00:00.000027Z 7 626F6F74206F6B \"boot ok\"\n"
    "2024-01-01T00:00:01.999999Z 0 -\n"
    "1970-01-01T00:00:00.000000Z 12 7361792022686922205C6F2F \"say \\\"hi\\\" \\\\o/\"\n";

// One capture record of `message` at `seconds`.`microseconds`, escaped.
std::string record(uint32_t seconds, uint32_t microseconds, const std::string& message) {
    std::string body;
    for (uint32_t v : {seconds, microseconds}) {
        // Both numbers go out as four bytes, lowest first: 0x65920080 becomes 80 00 92 65. The
        // shift binds tighter than the mask, so one byte is cut out per step.
        for (int i = 0; i < 4; ++i) body += static_cast<char>(v >> (8 * i) & 0xFF);
    }
    body += message;
    std::string out = "\x1B\xAF";
    for (char c : body) {
        out += c;
        // A 1B byte in the body is doubled, so the end mark 1B B0 cannot be mistaken for data.
        // This covers the time as well as the message: 27 microseconds is 0x1B and is written 1B
        // 1B 00 00 00. Without any 1B in the body a record is 12 bytes longer than its message.
        if (c == '\x1B') out += c;
    }
    return out + "\x1B\xB0";
}

// Appends as a capture writer does, without rewriting what is there.
void append_file(const std::string& path, const std::string& bytes) {
    // Append mode keeps the same file and lets it only grow, which a follower sees as new data.
    // Writing the file afresh is what the truncation test does instead.
    FILE* f = std::fopen(path.c_str(), "ab");
    // A failed ASSERT leaves just this helper; the calling test goes on and then fails at its own
    // wait for the output.
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
    // Closing flushes the stdio buffer, so the bytes are visible to the follower by the time the
    // caller goes on.
    std::fclose(f);
}

TEST(Logdump, CommandLine) {
    // Relative times count from the first record, delta times from the record before. With
    // clean.cap at 0.500000, 0.000027 and 1.999999 s past the same second, the third record is
    // +1.499999 relative (1.999999 - 0.5) and +1.999972 delta (1.999999 - 0.000027). Records that
    // go back in time give negative values, down to the full distance to 1970.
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
    // Asked for, the usage goes to standard output with status 0; the rows above get it on
    // standard error with status 2 for a wrong command line.
    EXPECT_EQ(0u, help.out.find("usage: kestrum-logdump [--raw] FILE\n"));
    for (const char* option : {"--follow", "--time local", "--time relative", "--time delta", "--pcap OUT", "--raw"}) {
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    }
}

TEST(Logdump, StandardInput) {
    run_options in;
    // Standard input is given as the bytes of the same file, so the listing must equal the one
    // made from its name.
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
    // In a listing the fault line stands on standard output among the records, unlike --raw and
    // --pcap, where it goes to standard error.
    EXPECT_EQ(CLEAN_LISTING + "offset 72: record cut short by the end of the file after 4 bytes\n", got.out);
}

TEST(Logdump, PcapFileOfTheRecords) {
    temp_dir files;
    const std::string cap = files.file("in.cap");
    // The second record holds 1B both in its time and in its message, so the pcap file shows
    // whether the doubling was undone. The length 2 is needed because the message ends in a zero
    // byte.
    write_file_bytes(cap, record(0x65920080u, 500000u, "boot ok") + record(0x65920081u, 27u, std::string("\x1B\x00", 2)));
    const std::string pcap = files.file("out.pcap");
    run_result got = logdump({"--pcap", pcap, cap});
    EXPECT_EQ(0, got.exit_status);
    EXPECT_EQ("", got.out);
    // The 24-byte file header in little-endian order: the pcap magic number for microsecond times,
    // then version 2.4. The lengths given to these strings are needed since a plain C string would
    // end at the first zero byte.
    const std::string header("\xD4\xC3\xB2\xA1\x02\x00\x04\x00" "\0\0\0\0" "\0\0\0\0" "\x08\x01\0\0" "\x93\0\0\0", 24);
    // A packet is a 16-byte header (seconds, microseconds, captured length, original length) and
    // its data. The data repeats the time in 8 bytes before the message, so "boot ok" gives 8 + 7
    // = 15, or 0x0F. The text is added as a separate string because its b would otherwise be read
    // as another digit of the hex escape before it.
    const std::string first = std::string("\x80\x00\x92\x65" "\x20\xA1\x07\x00" "\x0F\0\0\0" "\x0F\0\0\0", 16) +
                              std::string("\x80\x00\x92\x65" "\x20\xA1\x07\x00", 8) + "boot ok";
    // Here the length is 8 + 2 = 10, or 0x0A: the 1B bytes of time and message appear once,
    // without the doubling of the capture.
    const std::string second = std::string("\x81\x00\x92\x65" "\x1B\0\0\0" "\x0A\0\0\0" "\x0A\0\0\0", 16) +
                               std::string("\x81\x00\x92\x65" "\x1B\0\0\0" "\x1B\x00", 10);
    EXPECT_EQ(header + first + second, read_file_bytes(pcap));

    // Faults go to standard error; the pcap file keeps the good records.
    got = logdump({"--pcap", pcap, RECORDED + "damaged.cap"});
    EXPECT_EQ(1, got.exit_status);
    EXPECT_EQ(0u, got.err.find("offset 0: 2 bytes outside any record\n"));
    // The file header, three packet headers, three 8-byte times, and the messages "first",
    // "second" and "third": 24 + 48 + 24 + 16 = 112 bytes. The same output path is used again, so
    // the size also shows that the earlier contents were replaced.
    EXPECT_EQ(24u + 3u * 16u + 3u * 8u + 5u + 6u + 5u, read_file_bytes(pcap).size());

    got = logdump({"--pcap", files.file("no-such-dir/out.pcap"), cap});
    EXPECT_EQ(2, got.exit_status);
    EXPECT_EQ(0u, got.err.find("kestrum-logdump: cannot create '")) << got.err;
}

TEST(Logdump, FollowPrintsAppendedRecordsWholeUntilStopped) {
    temp_dir files;
    const std::string cap = files.file("growing.cap");
    // Both signals must end the follower in the same way. The capture is written anew in each
    // round before the tool starts, so the second round does not see the records of the first.
    for (int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop);
        write_file_bytes(cap, record(1704067200u, 0u, "one"));
        background_process follow(KESTRUM_LOGDUMP_BIN, {"--follow", "--time", "relative", cap});
        ASSERT_TRUE(follow.started);
        ASSERT_TRUE(follow.wait_for_output("\"one\"\n", 30000)) << follow.output();

        // A record written in two pieces is printed once, when it is whole.
        const std::string two = record(1704067201u, 250000u, "two");
        // Seven bytes are the start mark, the four bytes of the seconds and one byte of the
        // microseconds, so the cut falls inside the time.
        append_file(cap, two.substr(0, 7));
        // Gives the follower time to read the piece; without the pause the check below could pass
        // merely because it had not looked yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ("+0.000000 3 6F6E65 \"one\"\n", follow.output());
        append_file(cap, two.substr(7));
        ASSERT_TRUE(follow.wait_for_output("\"two\"\n", 30000)) << follow.output();
        EXPECT_EQ("+0.000000 3 6F6E65 \"one\"\n+1.250000 3 74776F \"two\"\n", follow.output());

        follow.signal(stop);
        run_result end = follow.wait(30000);
        EXPECT_FALSE(end.timed_out);
        // Status 0 requires that the tool handles the signal and exits by itself; the default
        // action would kill it.
        EXPECT_EQ(0, end.exit_status);
        // The cut record seen on the way must not be reported as a fault, since its rest did
        // arrive.
        EXPECT_EQ("", end.err);
    }
}

TEST(Logdump, FollowReadsATruncatedFileFromItsStart) {
    temp_dir files;
    const std::string cap = files.file("restarted.cap");
    write_file_bytes(cap, record(0, 0, "first run, a long message") + record(0, 1, "and more"));
    background_process follow(KESTRUM_LOGDUMP_BIN, {"-f", cap});
    ASSERT_TRUE(follow.started);
    ASSERT_TRUE(follow.wait_for_output("\"and more\"\n", 30000)) << follow.output();
    // The new content is 17 bytes where 57 had been read, so the file is now shorter than the
    // place the follower had reached.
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
    // The file exists, empty, before the follower starts, so this is about growth and not about
    // waiting for a name to appear.
    write_file_bytes(cap, "");
    background_process follow(KESTRUM_LOGDUMP_BIN, {"--follow", cap});
    ASSERT_TRUE(follow.started);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sim_run r = sim.run({"/rif-log-file", cap, sim.port, "MONITOR", "/duration", "2"});
    ASSERT_EQ(0, r.run.exit_status);
    capture_contents file = decode_capture(read_file_bytes(cap));
    ASSERT_GE(file.records.size(), 5u);
    // Despite its name this is the whole listing of the finished capture, made by a second run
    // without --follow. The follower must come to print the same text.
    const std::string last_time = logdump({cap}).out;
    ASSERT_TRUE(follow.wait_for_output(last_time, 30000)) << follow.output();
    follow.signal(SIGINT);
    run_result end = follow.wait(30000);
    EXPECT_EQ(0, end.exit_status);
    // Waiting for the text shows that nothing is lacking; the equality adds that nothing was
    // repeated or printed besides.
    EXPECT_EQ(last_time, end.out);
}


// Followed by name, a file that does not exist yet is waited for (its folder
// too), without spending processor time, until it comes or a signal ends
// the wait.
TEST(Logdump, FollowWaitsForAFileThatDoesNotExistYet) {
    // The rows cover a missing file and a missing folder, each once with the file arriving and
    // once with a signal ending the wait.
    struct row {
        const char* name;  // under the test's folder
        const char* folder;  // made once the wait is on, or null
        int stop;
        bool comes;  // the file is written before the signal
    } rows[] = {
        {"later.cap", nullptr, SIGTERM, true},
        {"run/later.cap", "run", SIGINT, true},
        {"never.cap", nullptr, SIGINT, false},
        {"none/never.cap", nullptr, SIGTERM, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir files;
        const std::string cap = files.file(r.name);
        background_process follow(KESTRUM_LOGDUMP_BIN, {"--follow", "--time", "relative", cap});
        ASSERT_TRUE(follow.started);
        const std::string waiting = "kestrum-logdump: '" + cap + "' does not exist yet, waiting for it\n";
        // Polls standard error for up to 30 s (3000 times 10 ms). The message is the sign that the
        // wait is on; creating the folder or file before it would skip the case under test.
        for (int i = 0; i < 3000 && follow.error_output() != waiting; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(waiting, follow.error_output());
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const long cpu = follow.cpu_ms();
        // A negative value means there is no running process to measure, so the message shows what
        // the tool said when it ended.
        ASSERT_GE(cpu, 0) << "it ended instead of waiting: " << follow.wait(1000).err;
        // The time includes the start of the program, hence the generous limit. A loop without
        // sleeping would use much of the 1500 ms just passed.
        EXPECT_LT(cpu, 300) << "the wait spins";
        if (r.folder != nullptr) {
            ASSERT_EQ(0, mkdir(files.file(r.folder).c_str(), 0700));
        }
        if (r.comes) {
            write_file_bytes(cap, record(1704067200u, 0u, "first"));
            ASSERT_TRUE(follow.wait_for_output("\"first\"\n", 30000)) << follow.output();
            // A second record shows that the file, once found, is followed further and not just
            // read once.
            append_file(cap, record(1704067200u, 500000u, "then"));
            ASSERT_TRUE(follow.wait_for_output("\"then\"\n", 30000)) << follow.output();
        }
        follow.signal(r.stop);
        run_result end = follow.wait(30000);
        EXPECT_FALSE(end.timed_out);
        EXPECT_EQ(0, end.exit_status);
        EXPECT_EQ(r.comes ? "+0.000000 5 6669727374 \"first\"\n+0.500000 4 7468656E \"then\"\n" : "", end.out);
        // The notice is given once, and the arrival of the file is not announced as a replacement.
        EXPECT_EQ(waiting, end.err);
    }
}

// Log rotation, as tail -F follows it: the file renamed away is read to its
// end (and on while no other file has the name), then the file that takes
// the name is read from its start, whether it was created under it, renamed
// over it, or came after the name was gone for a while.
TEST(Logdump, FollowGoesOverToAFileThatTakesItsName) {
    temp_dir files;
    const std::string cap = files.file("rif.cap");
    write_file_bytes(cap, record(0, 1, "one"));
    background_process follow(KESTRUM_LOGDUMP_BIN, {"-f", "--time", "relative", cap});
    ASSERT_TRUE(follow.started);
    ASSERT_TRUE(follow.wait_for_output("\"one\"\n", 30000)) << follow.output();

    // A rename leaves the follower's open file as it is, but now no file has the followed name.
    // The record appended next must therefore still be listed.
    ASSERT_EQ(0, rename(cap.c_str(), files.file("rif.cap.1").c_str()));
    append_file(files.file("rif.cap.1"), record(1, 1, "still the old file"));
    ASSERT_TRUE(follow.wait_for_output("\"still the old file\"\n", 30000)) << follow.output();
    write_file_bytes(cap, record(2, 1, "created anew"));
    ASSERT_TRUE(follow.wait_for_output("\"created anew\"\n", 30000)) << follow.output();
    // The wait above proves that the follower has already changed over, so this record must not be
    // listed. The expected output accordingly goes from +2.000000 to +4.000000.
    append_file(files.file("rif.cap.1"), record(3, 1, "too late for the old file"));

    write_file_bytes(files.file("next.cap"), record(4, 1, "renamed over it"));
    // Renaming over the name swaps the files in one step, so here the name is never absent.
    ASSERT_EQ(0, rename(files.file("next.cap").c_str(), cap.c_str()));
    ASSERT_TRUE(follow.wait_for_output("\"renamed over it\"\n", 30000)) << follow.output();

    ASSERT_EQ(0, unlink(cap.c_str()));
    // The pause leaves the name absent for a while, so the follower can meet the gap before the
    // new file fills it.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    write_file_bytes(cap, record(5, 1, "back again"));
    ASSERT_TRUE(follow.wait_for_output("\"back again\"\n", 30000)) << follow.output();

    follow.signal(SIGTERM);
    run_result end = follow.wait(30000);
    EXPECT_EQ(0, end.exit_status);
    // Relative times keep counting from the first record of the first file, at 0.000001 s; a
    // change of file does not start them again.
    EXPECT_EQ("+0.000000 3 6F6E65 \"one\"\n"
              "+1.000000 18 7374696C6C20746865206F6C642066696C65 \"still the old file\"\n"
              "+2.000000 12 6372656174656420616E6577 \"created anew\"\n"
              "+4.000000 15 72656E616D6564206F766572206974 \"renamed over it\"\n"
              "+5.000000 10 6261636B20616761696E \"back again\"\n",
              end.out);
    const std::string replaced = "kestrum-logdump: '" + cap + "' was replaced, reading the new file from its start\n";
    // Three changes of file give three notices: created anew, renamed over, and back after the
    // gap. The time without a file adds no message of its own.
    EXPECT_EQ(replaced + replaced + replaced, end.err);
}

// A followed pipe ended by a signal still lists what its writer had sent
// before the signal (Ctrl-C on the live view reaches both ends at once).
TEST(Logdump, AFollowedPipeStoppedListsWhatWasSent) {
    temp_dir files;
    const std::string fifo = files.file("stream");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // The shell is there to open the fifo as standard input; $0 is the tool and $1 the fifo. With
    // exec the tool takes over the shell's process, so the signals sent below reach it and not a
    // shell in between.
    background_process follow("/bin/sh", {"-c", "exec \"$0\" -f --time relative - < \"$1\"", KESTRUM_LOGDUMP_BIN, fifo});
    ASSERT_TRUE(follow.started);
    const int writer = open(fifo.c_str(), O_WRONLY);  // once the reader has it open
    ASSERT_GE(writer, 0);
    const std::string one = record(0, 0, "one");
    ASSERT_EQ(static_cast<ssize_t>(one.size()), write(writer, one.data(), one.size()));
    ASSERT_TRUE(follow.wait_for_output("\"one\"\n", 30000)) << follow.output();
    // Stopped, it cannot read: the next record and the signal wait together.
    follow.signal(SIGSTOP);
    const std::string two = record(1, 0, "two");
    ASSERT_EQ(static_cast<ssize_t>(two.size()), write(writer, two.data(), two.size()));
    // SIGTERM stays pending while the process is stopped and takes effect at SIGCONT. Sending it
    // after the write ensures that the record is already in the pipe when the tool learns that it
    // must end.
    follow.signal(SIGTERM);
    follow.signal(SIGCONT);
    run_result end = follow.wait(30000);
    // Closed only after the tool has ended: an earlier close would give it the end of input, and
    // the test would no longer show what the signal does.
    close(writer);
    EXPECT_EQ(0, end.exit_status);
    EXPECT_EQ("+0.000000 3 6F6E65 \"one\"\n+1.000000 3 74776F \"two\"\n", end.out);
}

// The one-command live view as the README and kestrum-logdump(1) give it,
// run by bash against the simulator: the records are listed while MONITOR
// still captures, and they are those of the file that tee keeps.
TEST(Logdump, TheLiveViewRecipe) {
    const std::string readme = read_file_bytes(std::string(KESTRUM_SOURCE_DIR) + "/README.md");
    std::string recipe;
    for (size_t at = 0; at < readme.size();) {
        size_t eol = readme.find('\n', at);
        // A last line without a newline ends at the end of the text; the position then passes the
        // size and the loop stops.
        if (eol == std::string::npos) eol = readme.size();
        const std::string line = readme.substr(at, eol - at);
        at = eol + 1;
        // The recipe is the first line indented by four spaces that starts with kestrum and pipes
        // into the tool reading its standard input. The indent is cut off, leaving the command as
        // a user would paste it.
        if (line.rfind("    kestrum ", 0) == 0 && line.find("kestrum-logdump -f -)") != std::string::npos) {
            recipe = line.substr(4);
            break;
        }
    }
    ASSERT_FALSE(recipe.empty()) << "the README gives no live view";
    run_options wide;
    // The great width keeps man from breaking the recipe over several lines, and the C locale
    // keeps its characters plain, so that the text can be found as it is in the README.
    wide.env = {{"MANWIDTH", "4000"}, {"LC_ALL", "C"}};
    const run_result page =
        run_program("/usr/bin/man", {"-l", std::string(KESTRUM_SOURCE_DIR) + "/doc/man/kestrum-logdump.1"}, wide);
    EXPECT_NE(std::string::npos, page.out.find(recipe)) << "kestrum-logdump(1) gives another live view than the README";

    sim_fixture sim(R"({ "logs": { "messages": [ { "text": "hello" } ], "rate": 20 } })");
    ASSERT_TRUE(sim.ok) << sim.error;
    const size_t port = recipe.find(" u4 ");
    ASSERT_NE(std::string::npos, port) << recipe;
    std::string command = recipe;
    // The four characters replaced include both spaces, which are put back around the simulator's
    // port.
    command.replace(port, 4, " " + sim.port + " ");
    temp_dir files;
    run_options options;
    // The recipe names its capture without a folder, so running it here makes rif.cap land in the
    // temporary folder, where it is read back below.
    options.cwd = files.path;
    auto folder = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
    const char* path = getenv("PATH");
    // The recipe calls both programs by bare name. Putting their folders first makes bash find the
    // binaries under test before any installed ones.
    options.env = {{"PATH", folder(KESTRUM_BIN) + ":" + folder(KESTRUM_LOGDUMP_BIN) + ":" + (path ? path : "/usr/bin:/bin")}};
    run_result r = run_program("/bin/bash", {"-c", command + " /duration 2"}, options);
    EXPECT_EQ(0, r.exit_status) << r.err;

    const std::string listing = logdump({files.file("rif.cap")}).out;
    std::regex record_line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z 5 68656C6C6F "hello"\n)");
    std::string live;
    size_t first = std::string::npos;
    // The output of bash mixes the listing with what MONITOR prints, so the record lines are
    // picked out and joined, and the position of the first is kept for the order check.
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), record_line), end; it != end; ++it) {
        if (first == std::string::npos) first = static_cast<size_t>(it->position());
        live += it->str();
    }
    // A minimum number of records, so that the equality below cannot hold for two empty listings.
    EXPECT_GE(std::count(listing.begin(), listing.end(), '\n'), 20) << listing;
    EXPECT_EQ(listing, live) << r.out;
    const size_t limit = r.out.find("Duration limit 2 sec achieved");
    ASSERT_NE(std::string::npos, limit) << r.out;
    // Both texts come through the same output, so their positions show the order: the first record
    // must stand before MONITOR's closing message.
    EXPECT_LT(first, limit) << "the records were not listed while the capture ran:\n" << r.out;
}

}  // namespace
