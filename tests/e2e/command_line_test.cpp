// The command line through the real binary: the banner and usage text byte for
// byte, the parsers' messages before them, and the exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_runner.h"

namespace {

// Two outcomes are told apart by this text and the exit status. A refused line prints its
// messages, this banner and the usage, and ends with 255; a line that parses prints neither banner
// nor usage and ends with its handler's status. The space before the line end belongs to the
// output, which is compared whole.
const std::string BANNER = "SDK version: 1.0.0.57 \n";
const std::string BACKSLASH_WARNING =
    "WARNING: Incorrect format of flag. Using \\ instead of / . This flag will be missed.\n";

std::string usage() {
    return read_file_bytes(std::string(KESTRUM_TEST_DATA_DIR) + "/golden/usage.txt");
}

TEST(CommandLine, NoArgumentsPrintsBannerAndUsage) {
    std::string expected_usage = usage();
    // An empty golden text would shrink the expectation to the banner alone, so the test stops
    // here and names the cause.
    ASSERT_FALSE(expected_usage.empty());
    run_result r = run_kestrum({});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(r.out, BANNER + expected_usage);
    EXPECT_EQ(r.err, "");
}

// An empty message means the line is refused with nothing but the banner and the usage.
struct refused_case {
    std::vector<std::string> args;
    std::string message;  // printed before the banner
};

TEST(CommandLine, RefusedLinesPrintTheirMessageThenTheUsage) {
    // This is the tail of a sentence; each case puts the refused word in front, as in "Failed to
    // parse '0104' ".
    const std::string leaf_failed = "as leaf address. Expected 8-digit hex value\n";
    const std::string even = "Data string must contain even number of symbols\n";
    // Messages add up in the order the parsers meet the trouble. For "/source 11007" the five
    // digits first fail the even-count check, then the 8-digit leaf check, and last the option
    // itself is refused, giving three lines. For "u1,i28-0" the two ports set the expected address
    // count to 2 while the list holds 1.
    const refused_case cases[] = {
        {{"PORT"}, ""},
        {{"u4", "ZEQGTE", "00000104", "255"}, ""},
        {{"u4", "/debug", "ZEQGET", "00000104", "255"}, ""},
        {{"/unknown", "u4", "ZEQGET", "00000104", "255"}, "Failed to parse argument '/unknown'\n"},
        {{"\\debug", "u4", "/o"}, BACKSLASH_WARNING + "Failed to parse argument '/o'\n"},
        {{"u4", "ZEQGET", "0104", "255"}, "Failed to parse '0104' " + leaf_failed},
        {{"u4", "ZEQGET", "000104", "255", "/debug"}, ""},
        {{"u4", "ZEQSET", "00000104", "ABC"}, even},
        {{"x4", "ZEQGET", "00000104", "255"}, ""},
        {{"u", "ZEQGET", "00000104", "255"}, ""},
        {{"u123456789", "ZEQGET", "00000104", "255"}, ""},
        {{"i28-", "ZEQGET", "00000104", "255"}, ""},
        {{"u4", "ERASE"}, ""},
        {{"u4", "ERASE", "0000", "0000", "FFFF", "3"}, ""},
        {{"u4", "TBALOGS", "x", "/o", "t.txt"}, even},
        // After MONITOR, FWLOGS and TBALOGS a "/" word is an option: a mistyped one is refused.
        {{"u4", "MONITOR", "/duraton", "60"}, "Failed to parse argument '/duraton'\n"},
        {{"/rif-log-file", "r.cap", "u4", "MONITOR", "/tmp/r.cap"}, "Failed to parse argument '/tmp/r.cap'\n"},
        {{"u4", "FWLOGS", "/source", "rif", "/o", "f.cap", "/duraton", "60"},
         "Failed to parse argument '/duraton'\n"},
        {{"u4", "FWLOGS", "/tmp/f.cap", "/source", "leaf"}, "Failed to parse argument '/tmp/f.cap'\n"},
        {{"u4", "TBALOGS", "/o", "t.txt", "/cuont", "2"}, "Failed to parse argument '/cuont'\n"},
        // ERASE takes no file either: a mistyped option never becomes the bank.
        {{"u4", "ERASE", "/debgu"}, "Failed to parse argument '/debgu'\n"},
        {{"u4", "ERASE", "3", "/blok-size", "4056"}, "Failed to parse argument '/blok-size'\n"},
        {{"EXTRACT-FW", "a.hex", "b.hex"}, ""},
        {{"ZEQPARSE"}, ""},
        {{"ZEQPARSE", "7E0"}, even},
        {{"/source", "11007", "PORTS"}, even + "Failed to parse '11007' " + leaf_failed +
                                            "Failed to parse argument '/source'\n"},
        {{"/image-include", "0x40", "PORTS"},
         "Error parsing integer pair '0x40'. Expected format: '<unsigned int>-<unsigned int>', with optional 0x "
         "prefixes\nFailed to parse argument '/image-include'\n"},
        {{"u1,i28-0", "MULTIPORT-ZEQGET", "000000000000 0000 000A", "00000104", "255"},
         "Error parsing ZEQ addresses list 000000000000 0000 000A: expected count 2 items, actual count 1\n"},
        {{"u1,u2,u3,u4,u5", "MULTIPORT-ZEQGET", "000000000000 0000 000A", "00000104", "255"},
         "Found items count 4 is greater than output array capacity 4\n"
         "Cannot split string 'u1,u2,u3,u4,u5' by delimiters ',' into max items 4 by max 48 chars\n"
         "Error parsing port list u1,u2,u3,u4,u5\n"},
    };
    const std::string expected_usage = usage();
    for (const refused_case& c : cases) {
        // The brackets keep word borders visible in a failure trace, since an argument such as
        // "000000000000 0000 000A" contains spaces itself.
        std::string line;
        for (const std::string& a : c.args) line += "[" + a + "]";
        SCOPED_TRACE(line);
        run_result r = run_kestrum(c.args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 255);
        EXPECT_EQ(r.out, c.message + BANNER + expected_usage);
    }
}

// Lines that parse reach a handler: no usage, and the handler's status (0 or 2)
// is the exit status. The handlers' own output belongs to their tests.
TEST(CommandLine, ParsedLinesReachTheirHandler) {
    const temp_dir dir;
    // Each case is chosen so that its handler fails with 2: the hex file is never created, and
    // 7F00 has an even digit count, so it passes the parser that refuses 7E0. The last case shows
    // that extra words before and after the command do not stop the parse.
    const std::vector<std::vector<std::string>> cases = {
        {"EXTRACT-FW", dir.file("missing.hex")},
        {"/debug", "extract-fw", dir.file("missing.hex")},
        {"ZEQPARSE", "7F00"},
        {"stray", "zeqparse", "7F00", "ignored"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        run_result r = run_kestrum(args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 2) << r.out;
        EXPECT_EQ(r.out.find("SDK version"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Usage:"), std::string::npos) << r.out;
    }
}

// A port word that is well formed but names no port the transports can open
// parses; opening it refuses it.
TEST(CommandLine, PortWordsOutOfRangeAreRefusedWhenTheyOpen) {
    // Compare the refused lines above: "u123456789" and "i28-" fail in the parser with 255 and the
    // usage, while these words pass it and fail with 2 at opening. The refusal comes even with
    // /nosend, so that option does not skip the port name check.
    for (const char* word : {"u300", "u256", "i28-256", "izz", "e256"}) {
        SCOPED_TRACE(word);
        run_result r = run_kestrum({"/nosend", word, "ZEQGET", "00000104", "2"});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, std::string("Cannot parse port name '") + word + "'\n");
    }
}

// The same word appears in a refused line above, but there it is "/o" that causes the refusal; the
// backslash alone costs a warning.
TEST(CommandLine, BackslashWordWarnsAndTheRunGoesOn) {
    run_result r = run_kestrum({"\\debug", "ZEQPARSE", "7F00"});
    EXPECT_EQ(r.exit_status, 2);
    // Only the start is compared, because the ZEQPARSE handler may print more after the warning.
    EXPECT_EQ(r.out.substr(0, BACKSLASH_WARNING.size()), BACKSLASH_WARNING);
    EXPECT_EQ(r.out.find("SDK version"), std::string::npos) << r.out;
}

}  // namespace
