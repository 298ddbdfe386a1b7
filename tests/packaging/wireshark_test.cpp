// The Wireshark plugin under tshark: the committed capture fixtures dissected
// field by field (well-formed and malformed frames, log records), display
// filters on zeq.* fields, requests linked to replies with their response
// times and statistics, the EtherType preference, the records of
// kestrum-logdump --pcap, and a real exchange between kestrum and
// kestrum-sim --eth captured on the test's veth pair (root; skipped otherwise).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/background_process.h"
#include "support/eth_sim_fixture.h"
#include "support/process_runner.h"

namespace {

// Runs tshark with the Lua plugin as a child process and compares the text it prints with expected
// rows. The helpers build on each other: tshark() loads the plugin and reads a capture, fields()
// has it print chosen fields as one row per frame, and lines() splits the output for comparison.
// Most expectations therefore depend on the order of the field names passed in. The live test
// first makes its own capture with a tshark in the background, has to stop that process before
// reading the file, and then checks it with the same helpers.
const std::string TSHARK = "/usr/bin/tshark";
const std::string PLUGIN = std::string(KESTRUM_SOURCE_DIR) + "/wireshark/kestrum.lua";
const std::string FIXTURES = std::string(KESTRUM_TEST_DATA_DIR) + "/packaging/wireshark/";

// The order here is the order of the columns in the field-by-field test, so a name added or moved
// changes every row there. A field that a frame lacks leaves its column empty, as in the beacon's
// row 8, which has nothing after its kind.
const std::vector<std::string> ZEQ_FIELDS = {
    "frame.number", "zeq.kind",   "zeq.reply",         "zeq.mac",          "zeq.tpg",
    "zeq.flags",    "zeq.length", "zeq.subsystem_id",  "zeq.result_byte",  "zeq.type",
    "zeq.leaf",     "zeq.data_length", "zeq.size",     "zeq.status",       "zeq.result",
    "zeq.result_text", "zeq.param_length", "zeq.params", "zeq.data", "zeq.checksum.good", "zeq.padding",
    "_ws.expert.message"};

// tshark with the plugin on a capture file; `extra` goes before the fields.
run_result tshark(const std::string& capture, const std::vector<std::string>& extra) {
    // With -n no names are looked up, so addresses print as numbers and the output does not depend
    // on the machine.
    std::vector<std::string> args = {"-n", "-X", "lua_script:" + PLUGIN, "-r", capture};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_program(TSHARK, args);
}

// One line per frame, the fields separated by "|", repeated fields by ";".
run_result fields(const std::string& capture, const std::vector<std::string>& names,
                  const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = extra;
    // With occurrence=a a field found several times in a frame is printed in full, joined by ";".
    // Row 15 of the fixture test needs this, as its frame carries two expert messages.
    for (const char* a : {"-T", "fields", "-E", "separator=|", "-E", "occurrence=a", "-E", "aggregator=;"}) {
        args.push_back(a);
    }
    for (const std::string& n : names) {
        args.push_back("-e");
        args.push_back(n);
    }
    return tshark(capture, args);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // The newline that ends the output adds no extra element, but an empty line in the middle is
    // kept, so a frame that has none of the fields still counts as a row.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Asks whether the file exists and may be executed, without starting it.
bool have_tshark() { return access(TSHARK.c_str(), X_OK) == 0; }

TEST(WiresharkPlugin, ZeqFramesFieldByField) {
    ASSERT_TRUE(have_tshark()) << "scripts/deps installs tshark";
    // The result column combines two others. A result byte other than 0 is the result itself, as
    // in row 6. Otherwise status 100 gives 0, and another status is added to 0x10000, so 98 in row
    // 5 becomes 0x00010062. Sets and replies fill the data length column, gets fill the size
    // column next to it. Malformed frames still show the fields that could be read before the
    // damage.
    const std::vector<std::string> expected = {
        "1|0x0e01|0|00:00:00:00:00:00|0x0000|0x04|28|0xffff|0|0|0x00010300||8|0||||||||",
        "2|0x0e01|1|00:00:00:00:00:00|0x0000|0x06|36|0xffff|0|0|0x00010300|8||100|0x00000000|"
        "ZEQ code: 00000000 (OK)|||c011510600000006|||",
        "3|0x0e01|0|02:00:00:00:0c:03|0x0ac0|0x04|34|0x0014|0|1|0x00000104|6||0|||||aabbccddeeff|||",
        "4|0x0e01|0|00:00:00:00:00:00|0x0000|0x04|32|0xffff|0|2|0x0003000a||3|0|||2|0025||||",
        "5|0x0e01|1|00:00:00:00:00:00|0x0000|0x06|28|0xffff|0|0|0x00000999|0||98|0x00010062|"
        "ZEQ code: 00010062 (HostIf command not supported)||||||ZEQ code: 00010062 (HostIf command not supported)",
        "6|0x0e01|1|00:00:00:00:00:00|0x0000|0x06|28|0xffff|6|0|0x00000104|0||0|0x00000006|"
        "ZEQ code: 00000006 (Invalid start byte)||||||ZEQ code: 00000006 (Invalid start byte)",
        "7|0x0e01|1|00:00:00:00:00:00|0x0000|0x07|30|0xffff|0|1|0x00000104|1||100|0x00000000|"
        "ZEQ code: 00000000 (OK)|||5a|1||",
        "8|0x0e02||||||||||||||||||||",
        "9|0x0e01|0|00:00:00:00:00:00|0x0000|0x04|28|0xffff|0|0|0x00010300||8|0|||||||"
        "00000000000000000000000000000000|",
        "10|0x0e01||||||||||||||||||||Malformed ZEQ frame: 10 bytes, shorter than the 16-byte header",
        "11|0x0e01|1|00:00:00:00:00:00|0x0000|0x06|200|0xffff|0|0|0x00010300|8||100|0x00000000|"
        "ZEQ code: 00000000 (OK)|||0202020202020202|||"
        "Malformed ZEQ frame: length word states 200 bytes, the frame carries 36",
        "12|0x0e01|1|00:00:00:00:00:00|0x0000|0x06|36|0xffff|0|0|0x00001203|9||100|0x00000000|"
        "ZEQ code: 00000000 (OK)|||0303030303030303|||"
        "Malformed ZEQ frame: data length 9 runs past the frame (8 bytes left)",
        "13|0x0e01||||||||||||||||||||Malformed ZEQ frame: no ZEQ frame after the kind word",
        "14|0x0e07||||||||||||||||||||Malformed ZEQ frame: unknown kind 0x0E07",
        "15|0x0e01|1|00:00:00:00:00:00|0x0000|0x06|36|0xffff|0|0||||||||||||"
        "Malformed ZEQ frame: length word states 36 bytes, the frame carries 22;"
        "Malformed ZEQ frame: cut inside the leaf address, data length and status",
        "16|0x0e01|0|00:00:00:00:00:00|0x0000|0x04|32|0xffff|0|2|0x0003000a||3|0|||40|0025||||"
        "Malformed ZEQ frame: parameter length 40 runs past the frame (2 bytes left)",
    };
    run_result r = fields(FIXTURES + "zeq_frames.pcap", ZEQ_FIELDS);
    EXPECT_EQ(0, r.exit_status) << r.err;
    EXPECT_EQ(expected, lines(r.out));
}

TEST(WiresharkPlugin, VerboseDissectionShowsMalformedFramesWithoutLuaErrors) {
    ASSERT_TRUE(have_tshark());
    run_result r = tshark(FIXTURES + "zeq_frames.pcap", {"-V"});
    EXPECT_EQ(0, r.exit_status) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("Lua Error")) << r.out;
    EXPECT_EQ(std::string::npos, r.err.find("Lua Error")) << r.err;
    // Leaving out the first letter catches both "Error" and "error". This is asked of standard
    // error alone, since the dissection itself rightly prints "Expert Info (Error/Malformed)".
    EXPECT_EQ(std::string::npos, r.err.find("rror")) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Leaf address: 0x00010300"));
    EXPECT_NE(std::string::npos, r.out.find("[Result code: HostIf command not supported (0x00010062)]"));
    EXPECT_NE(std::string::npos, r.out.find("[Expert Info (Error/Malformed): Malformed ZEQ frame: unknown kind 0x0E07]"));

    // The Info column is what a user sees in the packet list, so it is checked apart from the
    // detailed tree.
    run_result summary = tshark(FIXTURES + "zeq_frames.pcap", {"-T", "fields", "-e", "_ws.col.Info"});
    const std::vector<std::string> info = lines(summary.out);
    // The count has to hold before the entries are indexed below. Frame numbers start at 1 and the
    // vector at 0, so info[4] is frame 5.
    ASSERT_EQ(16u, info.size());
    EXPECT_EQ("Request Get leaf 0x00010300", info[0]);
    EXPECT_EQ("Reply Get leaf 0x00000999, 00010062 HostIf command not supported", info[4]);
    EXPECT_EQ("Beacon", info[7]);
    // Indexes 9 to 15 are frames 10 to 16, the same ones the zeq.malformed filter selects in the
    // next test.
    for (size_t i = 9; i < 16; ++i) EXPECT_NE(std::string::npos, info[i].find("[Malformed: ")) << info[i];
}

TEST(WiresharkPlugin, DisplayFilters) {
    ASSERT_TRUE(have_tshark());
    struct row {
        const char* filter;
        // The frame numbers as tshark prints them, one to a line with the last newline included,
        // because they are compared with the raw output.
        const char* frames;
    } rows[] = {
        {"zeq.leaf == 0x00010300", "1\n2\n9\n11\n"},
        {"zeq.result != 0", "5\n6\n"},
        {"zeq.reply && zeq.result == 0", "2\n7\n11\n12\n"},
        {"zeq.kind == 0x0e02", "8\n"},
        {"zeq.malformed", "10\n11\n12\n13\n14\n15\n16\n"},
        {"zeq.type == 2 && zeq.params == 00:25", "4\n16\n"},
        {"zeq.subsystem_id == 0x0014", "3\n"},
    };
    // A comparison on a field the frame does not have is false, which is why "zeq.result != 0"
    // leaves out the requests. Frame 16 still matches on its parameters, although its stated
    // parameter length is wrong.
    for (const row& r : rows) {
        run_result got = fields(FIXTURES + "zeq_frames.pcap", {"frame.number"}, {"-Y", r.filter});
        EXPECT_EQ(0, got.exit_status) << got.err;
        EXPECT_EQ(r.frames, got.out) << r.filter;
    }
}

TEST(WiresharkPlugin, LogRecords) {
    ASSERT_TRUE(have_tshark());
    run_result r = fields(FIXTURES + "log_records.pcap",
                          {"frame.number", "kestrum_log.seconds", "kestrum_log.microseconds", "kestrum_log.time",
                           "kestrum_log.length", "kestrum_log.message", "kestrum_log.text", "_ws.expert.message"},
                          {"-t", "u"});
    EXPECT_EQ(0, r.exit_status) << r.err;
    // In the text column control bytes become \xNN, and quotes and backslashes get a backslash in
    // front: the bytes 22 5c of record 2 print as \" and \\. Record 5 has one microsecond too many
    // for a second, 999999 being the last valid count, so its time stays empty while its length
    // and text are still shown.
    const std::vector<std::string> expected = {
        "1|1704067200|500000|Jan  1, 2024 00:00:00.500000000 UTC|7|626f6f74206f6b|boot ok|",
        "2|1704067200|500027|Jan  1, 2024 00:00:00.500027000 UTC|5|011b02225c|\\x01\\x1B\\x02\\\"\\\\|",
        "3|1704067201|0|Jan  1, 2024 00:00:01.000000000 UTC|0|||",
        "4|||||||3 bytes, shorter than the 8-byte timestamp",
        "5|1704067201|1000000||4|6c617465|late|microseconds 1000000 are out of range",
    };
    EXPECT_EQ(expected, lines(r.out));
}

TEST(WiresharkPlugin, RecordsOfLogdumpPcap) {
    ASSERT_TRUE(have_tshark());
    temp_dir files;
    const std::string pcap = files.file("clean.pcap");
    // The file is written by the log dump tool itself, so the test covers what the tool and the
    // plugin agree on and not a stored fixture.
    run_result made = run_program(KESTRUM_LOGDUMP_BIN,
                                  {"--pcap", pcap, std::string(KESTRUM_TEST_DATA_DIR) + "/logdump/recorded/clean.cap"});
    ASSERT_EQ(0, made.exit_status) << made.err;
    run_result r = fields(pcap, {"frame.time_epoch", "kestrum_log.length", "kestrum_log.text"});
    EXPECT_EQ(0, r.exit_status) << r.err;
    // The records keep the order of the recording, though the second is earlier than the first,
    // and 27 microseconds print as .000027000. The length counts the bytes of the message before
    // escaping: the last text has 12, while its escaped form is longer.
    const std::vector<std::string> expected = {
        "1704067200.500000000|3|\\x01\\x1B\\x02",
        "1704067200.000027000|7|boot ok",
        "1704067201.999999000|0|",
        "0.000000000|12|say \\\"hi\\\" \\\\o/",
    };
    EXPECT_EQ(expected, lines(r.out));
}

// Each request linked to its reply on a capture of exchanges at microsecond
// times: the latest unanswered request of the host for the leaf, from the
// chip it was sent to (any chip for broadcast). zeq.response_in needs a
// second pass; zeq.request_in and zeq.time are there on the first.
TEST(WiresharkPlugin, RequestsLinkedToTheirReplies) {
    ASSERT_TRUE(have_tshark());
    // The columns are the frame, the reply that answers it, the request it answers and the time
    // between them. A request fills the second column, and a reply the last two.
    const std::vector<std::string> linked = {
        "1|2||",                  // a get
        "2||1|0.000250000",
        "3|4||",                  // a set
        "4||3|0.001000000",
        "5|||",                   // timed out ...
        "6|7||",                  // ... and retried
        "7||6|0.000500000",
        "8|||",                   // a beacon
        "9|10||",                 // sent to broadcast
        "10||9|0.000125000",
        "11|14||",                // two hosts at once
        "12|13||",
        "13||12|0.000300000",
        "14||11|0.000900000",
        "15|||",                  // a reply to no request
        "16|18||",                // answered first by another chip
        "17|||",
        "18||16|0.000400000",
        "19|20||",                // a get with parameters
        "20||19|0.002500000",
    };
    const std::vector<std::string> names = {"frame.number", "zeq.response_in", "zeq.request_in", "zeq.time"};
    // With -2 tshark reads the whole file before it prints, so a request can name a reply that
    // comes after it.
    run_result r = fields(FIXTURES + "exchanges.pcap", names, {"-2"});
    EXPECT_EQ(0, r.exit_status) << r.err;
    EXPECT_EQ(linked, lines(r.out));

    // One pass: the replies are linked, the requests are not yet.
    std::vector<std::string> first_pass;
    for (const std::string& line : linked) {
        const size_t bar = line.find('|');
        const size_t second = line.find('|', bar + 1);
        // Empties the second column and leaves the rest alone. In "1|2||" the bars are at 1 and 3,
        // which gives "1|" and "||", so "1|||". In "2||1|0.000250000" the column is already empty
        // and the row comes out unchanged.
        first_pass.push_back(line.substr(0, bar + 1) + line.substr(second));
    }
    r = fields(FIXTURES + "exchanges.pcap", names);
    EXPECT_EQ(0, r.exit_status) << r.err;
    EXPECT_EQ(first_pass, lines(r.out));

    // The first limit is exclusive, so frame 7 with exactly 0.0005 seconds is left out. The beacon
    // in frame 8 has no zeq.reply field, so it does not show up among the requests without an
    // answer.
    struct row {
        const char* filter;
        const char* frames;
    } rows[] = {
        {"zeq.time > 0.0005", "4\n14\n20\n"},
        {"zeq.reply == 1 && !zeq.request_in", "15\n17\n"},
        {"zeq.reply == 0 && !zeq.response_in", "5\n"},
        {"zeq.request_in == 11", "14\n"},
    };
    for (const row& f : rows) {
        run_result got = fields(FIXTURES + "exchanges.pcap", {"frame.number"}, {"-2", "-Y", f.filter});
        EXPECT_EQ(0, got.exit_status) << got.err;
        EXPECT_EQ(f.frames, got.out) << f.filter;
    }

    // The same links as they appear in the packet tree, for one request and its reply.
    run_result verbose = tshark(FIXTURES + "exchanges.pcap", {"-2", "-V", "-Y", "frame.number == 12 || frame.number == 13"});
    EXPECT_NE(std::string::npos, verbose.out.find("[Response in: 13]")) << verbose.out;
    EXPECT_NE(std::string::npos, verbose.out.find("[Request in: 12]")) << verbose.out;
    EXPECT_NE(std::string::npos, verbose.out.find("[Response time: 0.000300000 seconds]")) << verbose.out;
}

// The parentheses matter: they make 86 equals signs, while braces would make a string of two
// characters.
const std::string SRT_RULE(86, '=');
const std::string SRT_HEADING =
    "Leaf        Request              Requests  Replies  Min SRT (s)  Max SRT (s)  Avg SRT (s)\n";

// tshark -z zeq,srt[,FILTER]: the response times per leaf and request type,
// and the same through tshark's own io,stat on zeq.time.
TEST(WiresharkPlugin, ResponseTimeStatistics) {
    ASSERT_TRUE(have_tshark());
    run_result r = tshark(FIXTURES + "exchanges.pcap", {"-q", "-z", "zeq,srt"});
    EXPECT_EQ(0, r.exit_status) << r.err;
    // The figures follow from the linked times above. Leaf 0x00010300 has five replies after 250,
    // 125, 300, 900 and 400 microseconds, which is 1975 in all and 395 on average. All eight
    // replies add up to 5975 microseconds, so the average rounds to 0.000747. The get that timed
    // out counts as a request without a reply, and the two replies to no request are frames 15 and
    // 17.
    EXPECT_EQ(SRT_RULE + "\nZEQ response times\nFilter: \n" + SRT_HEADING +
                  "0x00000104  Get                         2        1     0.000500     0.000500     0.000500\n"
                  "0x00000104  Set                         1        1     0.001000     0.001000     0.001000\n"
                  "0x00010300  Get                         5        5     0.000125     0.000900     0.000395\n"
                  "0x0003000A  Get with parameters         1        1     0.002500     0.002500     0.002500\n"
                  "All                                     9        8     0.000125     0.002500     0.000747\n"
                  "Replies to no request seen: 2\n" + SRT_RULE + "\n",
              r.out);

    // The filter names the host as source and as destination, as its requests would match by the
    // first alone and their replies by the second. What remains is the exchange of frames 11 and
    // 14.
    r = tshark(FIXTURES + "exchanges.pcap", {"-q", "-z", "zeq,srt,eth.src == 02:00:00:00:0a:02 || eth.dst == 02:00:00:00:0a:02"});
    EXPECT_EQ(0, r.exit_status) << r.err;
    EXPECT_EQ(SRT_RULE + "\nZEQ response times\nFilter: eth.src == 02:00:00:00:0a:02 || eth.dst == 02:00:00:00:0a:02\n" +
                  SRT_HEADING +
                  "0x00010300  Get                         1        1     0.000900     0.000900     0.000900\n"
                  "All                                     1        1     0.000900     0.000900     0.000900\n"
                  "Replies to no request seen: 0\n" + SRT_RULE + "\n",
              r.out);

    // The interval 0 puts the whole capture in one row, which has to agree with the "All" line of
    // the plugin's own table.
    r = tshark(FIXTURES + "exchanges.pcap",
               {"-q", "-z", "io,stat,0,COUNT(zeq.time)zeq.time,MIN(zeq.time)zeq.time,MAX(zeq.time)zeq.time,"
                            "AVG(zeq.time)zeq.time"});
    EXPECT_EQ(0, r.exit_status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("|     8 | 0.000125 | 0.002500 | 0.000747 |")) << r.out;
}

// The EtherType is a preference: frames of another one are ZEQ only when it
// is named, and then 0x8938 is not; a value that is no EtherType is refused
// and 0x8938 stays.
TEST(WiresharkPlugin, EtherTypePreference) {
    ASSERT_TRUE(have_tshark());
    struct row {
        // Either empty or "-o" followed by the preference, which is why the trace below prints the
        // second element.
        std::vector<std::string> options;
        // Frame number, leaf and response time of its two frames. The last two stay empty when the
        // frames are not taken for ZEQ.
        const char* other;       // other_ethertype.pcap
        // Just a newline when the frame is not dissected, because tshark still prints a row for
        // it.
        const char* usual;       // the first frame of zeq_frames.pcap
        const char* complaint;   // on standard error
    } rows[] = {
        {{}, "1||\n2||\n", "0x00010300\n", ""},
        {{"-o", "zeq.ethertype:0x88B5"}, "1|0x00010300|\n2|0x00010300|0.000300000\n", "\n", ""},
        {{"-o", "zeq.ethertype:34997"}, "1|0x00010300|\n2|0x00010300|0.000300000\n", "\n", ""},
        {{"-o", "zeq.ethertype:0x8938"}, "1||\n2||\n", "0x00010300\n", ""},
        {{"-o", "zeq.ethertype:banana"}, "1||\n2||\n", "0x00010300\n",
         "Kestrum ZEQ: the EtherType 'banana' is not a number from 0x0600 to 0xFFFF; 0x8938 stays"},
        {{"-o", "zeq.ethertype:0x10"}, "1||\n2||\n", "0x00010300\n",
         "Kestrum ZEQ: the EtherType '0x10' is not a number from 0x0600 to 0xFFFF; 0x8938 stays"},
    };
    // The value 34997 is 0x88B5 in decimal, so both spellings must give the same result. 0x10 is a
    // number but lies below 0x0600, where an Ethernet frame's field is a length and not a type.
    for (const row& r : rows) {
        SCOPED_TRACE(r.options.empty() ? "default" : r.options[1]);
        std::vector<std::string> extra = r.options;
        extra.push_back("-2");
        run_result other = fields(FIXTURES + "other_ethertype.pcap", {"frame.number", "zeq.leaf", "zeq.time"}, extra);
        EXPECT_EQ(0, other.exit_status) << other.err;
        EXPECT_EQ(r.other, other.out);
        // Overwrites the "-2" put there for the first run. With "-c" and "1" tshark stops after
        // the first frame, the one the usual column describes.
        extra.back() = "-c";
        extra.push_back("1");
        run_result usual = fields(FIXTURES + "zeq_frames.pcap", {"zeq.leaf"}, extra);
        EXPECT_EQ(r.usual, usual.out);
        if (*r.complaint != '\0') {
            EXPECT_NE(std::string::npos, other.err.find(r.complaint)) << other.err;
        } else {
            // A setting that is accepted must not cause a message from the plugin.
            EXPECT_EQ(std::string::npos, other.err.find("Kestrum ZEQ")) << other.err;
        }
    }
}

// A byte string as tshark prints a bytes field: lower-case hex, no separators.
std::string hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    std::string out;
    // Room for two hex digits and the terminating null.
    char pair[3];
    // The second condition ends the loop at the last byte, so a count larger than what is there
    // gives a shorter string and does not read past the vector.
    for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

// High byte first, as on the wire: 00 62 gives 98. The index is not checked, so the caller must
// know that both bytes exist.
unsigned be16(const std::vector<uint8_t>& b, size_t at) { return b[at] << 8 | b[at + 1]; }
unsigned long be32(const std::vector<uint8_t>& b, size_t at) {
    // The first byte is widened before the shift, because a value of 0x80 or more moved up by 24
    // bits would not fit in an int.
    return static_cast<unsigned long>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

TEST(WiresharkPlugin, LiveExchangeOnTheVethPair) {
    ASSERT_TRUE(have_tshark());
    eth_sim_fixture eth(std::string(KESTRUM_SOURCE_DIR) + "/sim/scenarios/default.json");
    // This comes before the check of eth.ok, so a machine that cannot run the test reports a skip
    // and not a failure.
    if (eth.skipped()) GTEST_SKIP() << eth.skip_reason();
    ASSERT_TRUE(eth.ok) << eth.error;
    temp_dir files;
    const std::string capture = files.file("live.pcapng");
    std::vector<std::string> prefix = eth.net.host_prefix();
    // The first word of the prefix is the program to start and the others are its arguments, with
    // the tshark command after them. The prefix must not be empty.
    std::vector<std::string> args(prefix.begin() + 1, prefix.end());
    // With -w tshark saves the frames and would print nothing, so -P asks for the packet list as
    // well. With -l each packet's output is flushed, which lets the waits below see a line soon
    // after its frame.
    for (const std::string& a : {std::string("/usr/bin/tshark"), std::string("-n"), std::string("-l"),
                                 std::string("-X"), "lua_script:" + PLUGIN, std::string("-i"), eth.net.host_if,
                                 std::string("-f"), std::string("ether proto 0x8938"), std::string("-w"), capture,
                                 std::string("-P")}) {
        args.push_back(a);
    }
    background_process capturing(prefix[0], args);
    ASSERT_TRUE(capturing.started);
    // The simulator's beacons show the capture is running.
    ASSERT_TRUE(capturing.wait_for_output("Beacon", 60000)) << capturing.output();

    const std::string mac = eth.chip_mac();
    // The steps run in this order, and the third reads back what the second has set. The last asks
    // for a leaf the simulator does not support.
    struct step {
        std::vector<std::string> args;
        const char* result;  // the result code the reply carries
    } steps[] = {
        {{"e0-" + mac, "ZEQGET", "00010300", "8"}, "0x00000000"},
        {{"e0-" + mac, "ZEQSET", "00000104", "A1B2C3"}, "0x00000000"},
        {{"e0-" + mac, "ZEQGET", "00000104", "3"}, "0x00000000"},
        {{"e0-" + mac, "ZEQGETP", "0003000A", "3", "0025"}, "0x00000000"},
        {{"e0-" + mac, "ZEQGET", "00000999", "4"}, "0x00010062"},
    };
    std::vector<transcript_entry> frames;
    for (const step& s : steps) {
        sim_run r = eth.run(s.args);
        // A result code other than 0 makes the command exit with 2.
        ASSERT_EQ(s.result == std::string("0x00000000") ? 0 : 2, r.run.exit_status) << r.run.out;
        for (const transcript_entry& e : r.transcript) {
            // Beacons and other entries are left out here, as the filter on zeq.kind does on the
            // tshark side, so both lists hold the same frames in the same order.
            if (e.kind == "request" || e.kind == "response") frames.push_back(e);
        }
    }
    // One request and one response for each step, which makes ten frames. The loop below relies on
    // this when it finds the step of frame i at i / 2.
    ASSERT_EQ(2 * std::size(steps), frames.size());
    // The reply to the last step must have reached the capture before it is stopped.
    ASSERT_TRUE(capturing.wait_for_output("leaf 0x00000999, 00010062", 60000)) << capturing.output();
    // On an interrupt tshark ends its capture and closes the file, and the wait after it makes
    // sure this is done before the file is read.
    capturing.signal(SIGINT);
    run_result ended = capturing.wait(60000);
    EXPECT_FALSE(ended.timed_out);

    run_result r = fields(capture,
                          {"eth.src", "zeq.reply", "zeq.type", "zeq.leaf", "zeq.data_length", "zeq.size",
                           "zeq.status", "zeq.result", "zeq.param_length", "zeq.params", "zeq.data",
                           "_ws.expert.message"},
                          {"-Y", "zeq.kind == 0x0e01"});
    ASSERT_EQ(0, r.exit_status) << r.err;
    const std::vector<std::string> got = lines(r.out);
    ASSERT_EQ(frames.size(), got.size()) << r.out;
    // Puts a colon before every second digit but the first and turns letters to lower case, as
    // tshark prints addresses: "02000C03" becomes "02:00:0c:03".
    auto colon_mac = [](const std::string& m) {
        std::string out;
        for (size_t i = 0; i < m.size(); ++i) {
            if (i > 0 && i % 2 == 0) out.push_back(':');
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(m[i]))));
        }
        return out;
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& b = frames[i].bytes;
        // Covers the fixed fields read next, the last of which is the status in bytes 26 and 27.
        ASSERT_GE(b.size(), 28u);
        const bool reply = frames[i].kind == "response";
        // The test decodes the bytes from the simulator's transcript on its own, so the plugin is
        // checked against a second reading of the frame.
        const unsigned type = be16(b, 16);
        const unsigned count = be16(b, 24);
        const unsigned status = be16(b, 26);
        char leaf[16];
        std::snprintf(leaf, sizeof leaf, "0x%08lx", be32(b, 20));
        std::string want = colon_mac(reply ? mac : eth.host_mac()) + "|" + (reply ? "1" : "0") + "|" +
                           std::to_string(type) + "|" + leaf + "|";
        // The same two bytes mean different things: the number of data bytes in a reply or a set,
        // the number of bytes wanted in a get. The count goes in the first or the second of two
        // neighbouring columns and the other stays empty.
        if (reply || type == 1) {
            want += std::to_string(count) + "||";
        } else {
            want += "|" + std::to_string(count) + "|";
        }
        want += std::to_string(status) + "|";
        if (reply) {
            // The result byte comes first if it is not 0. If it is, status 100 means success, and
            // status 98 gives 0x10000 + 98, which is 0x00010062.
            unsigned code = b[15] != 0 ? b[15] : status == 100 ? 0 : 0x10000 + status;
            char text[16];
            std::snprintf(text, sizeof text, "0x%08x", code);
            want += text;
            EXPECT_EQ(steps[i / 2].result, std::string(text));
        }
        // Closes the result column for requests as well, where it is empty.
        want += "|";
        // A get with parameters has their length at byte 28 and the parameters from byte 30. In
        // the other frames the data starts at byte 28, and a plain get passes a count of 0 and so
        // adds nothing.
        if (!reply && type == 2) {
            const unsigned params = be16(b, 28);
            want += std::to_string(params) + "|" + hex(b, 30, params) + "||";
        } else {
            want += "||" + hex(b, 28, (reply || type == 1) ? count : 0) + "|";
        }
        if (reply && b[15] == 0 && status != 100) {
            char line[64];
            // The text can be fixed because the one step that fails here does so with this result.
            std::snprintf(line, sizeof line, "ZEQ code: %08X (HostIf command not supported)", 0x10000 + status);
            want += line;
        }
        EXPECT_EQ(want, got[i]);
    }
    // What the command lines asked for is what went over the wire.
    EXPECT_NE(std::string::npos, got[2].find("|0|1|0x00000104|3||0||||a1b2c3|"));
    // Entries 4 and 5 are the request and reply of the third step, so this is the value set in the
    // step before, read back from the chip.
    EXPECT_NE(std::string::npos, got[5].find("|0x00000000|||a1b2c3|"));
    EXPECT_NE(std::string::npos, got[6].find("|0|2|0x0003000a||3|0||2|0025||"));

    // Each request is linked to the reply that follows it, within the time
    // kestrum waited.
    run_result links = fields(capture, {"frame.number", "zeq.response_in", "zeq.request_in", "zeq.time"},
                              {"-2", "-Y", "zeq.kind == 0x0e01"});
    ASSERT_EQ(0, links.exit_status) << links.err;
    const std::vector<std::string> linked = lines(links.out);
    ASSERT_EQ(frames.size(), linked.size()) << links.out;
    // Each command finishes before the next one starts, so requests and replies alternate and can
    // be taken in pairs.
    for (size_t i = 0; i + 1 < linked.size(); i += 2) {
        SCOPED_TRACE(i);
        // The frame numbers are read from the output and not counted, since the beacons in the
        // capture have numbers of their own.
        const std::string request = linked[i].substr(0, linked[i].find('|'));
        const std::string reply = linked[i + 1].substr(0, linked[i + 1].find('|'));
        EXPECT_EQ(request + "|" + reply + "||", linked[i]);
        const std::string prefix = reply + "||" + request + "|";
        // The rest of the row is the time only if the row begins with this prefix, so the test
        // stops here before cutting it off.
        ASSERT_EQ(0u, linked[i + 1].find(prefix)) << linked[i + 1];
        const double seconds = std::stod(linked[i + 1].substr(prefix.size()));
        EXPECT_GT(seconds, 0.0);
        EXPECT_LT(seconds, 0.5);
    }
    run_result srt = tshark(capture, {"-q", "-z", "zeq,srt"});
    ASSERT_EQ(0, srt.exit_status) << srt.err;
    // The rows end before the times, which differ from run to run. The counts are fixed by the
    // five steps.
    for (const char* row : {"0x00000104  Get                         1        1  ",
                            "0x00000104  Set                         1        1  ",
                            "0x00000999  Get                         1        1  ",
                            "0x00010300  Get                         1        1  ",
                            "0x0003000A  Get with parameters         1        1  ",
                            "All                                     5        5  ", "Replies to no request seen: 0\n"}) {
        EXPECT_NE(std::string::npos, srt.out.find(row)) << row << "\n" << srt.out;
    }
}

}  // namespace
