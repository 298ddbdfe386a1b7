/*
 * Checks how option words on a command line turn into request fields, a status and printed text.
 * Most tests are tables: each row's line is split at blanks, parsed in-process with stdout
 * captured, and then compared by status, exact output and, where given, chosen fields. Accepted
 * lines give 0 and print nothing, while refused ones give 2 and end with a message naming the
 * option. The last test calls the single-option parser directly, since its index and bound cannot
 * be seen through a whole command line.
 */
#include "front_end/option_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "parse_helpers.h"

namespace {

using check = std::function<void(const parsed_request&)>;

struct option_case {
    std::string line;  // options, then the keyword PORTS, which reads nothing
    // 0 for an accepted line, 2 for a refused one.
    int status;
    // May be nullptr, in which case run_cases compares only status and output.
    check fields;
    // Compared with everything the parse printed, so an empty string demands silence.
    std::string printed;
};

// Last line of each refusal. It quotes the option word and not its value: a bad value after
// /source still ends in failed("/source").
std::string failed(const std::string& option) {
    return "Failed to parse argument '" + option + "'\n";
}

// Printed before the failed() line, because the value is refused first and the option afterwards;
// expected texts are joined in that order.
std::string leaf_failed(const std::string& value) {
    return "Failed to parse '" + value + "' as leaf address. Expected 8-digit hex value\n";
}

std::string pair_failed(const std::string& value) {
    return "Error parsing integer pair '" + value +
           "'. Expected format: '<unsigned int>-<unsigned int>', with optional 0x prefixes\n";
}

// Every row gets its own parse and request, so no row depends on an earlier one.
void run_cases(const std::vector<option_case>& cases) {
    for (const option_case& c : cases) {
        // Adds the command line to any failure report; the expectations below are shared by all
        // rows and would not tell which one failed.
        SCOPED_TRACE(c.line);
        // The outcome owns the words that the request's texts refer to, so it has to stay alive
        // until the field checks have run.
        auto o = parse_words(split_words(c.line));
        EXPECT_EQ(o->status, c.status);
        EXPECT_EQ(o->out, c.printed);
        // Runs for refused lines too, which lets a row check what a failed parse left behind.
        // Calling an empty std::function would throw, hence the test.
        if (c.fields) c.fields(*o->request);
    }
}

// Names match in any letter case but only as whole words: a shortened /deb, a longer /debugx and
// /debug=1 are all refused. An unknown option ends the parse, so only one message is expected.
TEST(ParseOption, FlagsAndRecognition) {
    run_cases({
        {"/debug PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.debug, 1); EXPECT_EQ(r.nosend, 0); }, ""},
        {"/DEBUG PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.debug, 1); }, ""},
        {"/Debug /NoSend PORTS", 0,
         [](const parsed_request& r) { EXPECT_EQ(r.debug, 1); EXPECT_EQ(r.nosend, 1); }, ""},
        {"/debug=1 PORTS", 2, nullptr, failed("/debug=1")},
        {"/debugx PORTS", 2, nullptr, failed("/debugx")},
        {"/deb PORTS", 2, nullptr, failed("/deb")},
        {"/unknown u4 PORTS", 2, nullptr, failed("/unknown")},
        {"/ PORTS", 2, nullptr, failed("/")},
    });
}

// A repeated option keeps its last value, and /o and /output fill the same field. Words after the
// command are not read as options, so "PORTS /o" succeeds although /o lacks a value. When a later
// option fails, fields set earlier stay set, as "/debug /duration" shows.
TEST(ParseOption, Texts) {
    run_cases({
        {"/rif-log-file rif.cap PORTS", 0,
         [](const parsed_request& r) { EXPECT_EQ(r.rif_log, 1); EXPECT_STREQ(r.rif_log_file, "rif.cap"); }, ""},
        // The value is the next word, whatever it looks like.
        {"/rif-log-file /debug PORTS", 0,
         [](const parsed_request& r) {
             EXPECT_STREQ(r.rif_log_file, "/debug");
             // Zero proves that the word was used up as the value and not read again as an option.
             EXPECT_EQ(r.debug, 0);
         },
         ""},
        {"/o out.cap PORTS", 0,
         [](const parsed_request& r) { EXPECT_EQ(r.output_given, 1); EXPECT_STREQ(r.output_file, "out.cap"); },
         ""},
        {"/OUTPUT a /output b PORTS", 0, [](const parsed_request& r) { EXPECT_STREQ(r.output_file, "b"); }, ""},
        {"PORTS /o", 0, [](const parsed_request& r) { EXPECT_EQ(r.output_given, 0); }, ""},
        {"/o", 2, nullptr, failed("/o")},
        {"/rif-log-file", 2, nullptr, failed("/rif-log-file")},
        {"/debug /duration", 2, [](const parsed_request& r) { EXPECT_EQ(r.debug, 1); }, failed("/duration")},
    });
}

// Limits are tested on both sides after scaling. Seconds become milliseconds: 2147483 gives
// 2147483000, which fits, while 2147484 would give 2147484000 and is clamped to 2147483647. File
// sizes are multiplied by 1024: 2097151 gives 2147482624, and one more reaches 2^31 and is
// clamped. Special inputs differ by option: a negative duration becomes -1, file size -1 becomes
// 20971520, and interval 0 becomes 20 while -3 is kept.
TEST(ParseOption, Numbers) {
    run_cases({
        {"/duration 60 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, 60000); }, ""},
        {"/duration -5 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, -1); }, ""},
        {"/duration abc PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, 0); }, ""},
        {"/duration 0 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, 0); }, ""},
        {"/duration 2147483 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, 2147483000); }, ""},
        // Beyond the 32-bit field: clamped to its maximum.
        {"/duration 2147484 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, INT32_MAX); }, ""},
        {"/duration 99999999999 PORTS", 0,
         [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, INT32_MAX); }, ""},
        {"/file-size 1024 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.file_size, 1048576); }, ""},
        {"/file-size -1 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.file_size, 20971520); }, ""},
        {"/file-size 0 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.file_size, 0); }, ""},
        {"/file-size 2097151 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.file_size, 2147482624); }, ""},
        {"/file-size 2097152 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.file_size, INT32_MAX); }, ""},
        {"/interval 0 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.interval_ms, 20); }, ""},
        {"/interval -3 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.interval_ms, -3); }, ""},
        {"/interval 100ms PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.interval_ms, 100); }, ""},
        {"/count 10 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.count, 10); }, ""},
        {"/interrupt-pin 6 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.interrupt_pin, 6); }, ""},
        {"/block-size 440 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.block_size, 440); }, ""},
        {"/bitrate 230400 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.bitrate, 230400); }, ""},
        {"/bitrate 99999999999 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.bitrate, INT32_MAX); }, ""},
        {"/bitrate -99999999999 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.bitrate, INT32_MIN); }, ""},
        {"/count 3 /count 4 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.count, 4); }, ""},
    });
}

// Accepts 1 to 60000 and refuses the rest instead of clamping. A typed 0 is refused because the
// field already reads 0 when the option is absent. Text without digits fails here, though
// /duration turns it into 0; trailing letters after digits are tolerated in both.
TEST(ParseOption, Timeout) {
    run_cases({
        {"PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.timeout_ms, 0); }, ""},
        {"/timeout 1 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.timeout_ms, 1); }, ""},
        {"/TIMEOUT 2000 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.timeout_ms, 2000); }, ""},
        {"/timeout 60000 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.timeout_ms, 60000); }, ""},
        {"/timeout 0 PORTS", 2, nullptr, "Failed to parse argument '/timeout'\n"},
        {"/timeout 60001 PORTS", 2, nullptr, "Failed to parse argument '/timeout'\n"},
        {"/timeout -5 PORTS", 2, nullptr, "Failed to parse argument '/timeout'\n"},
        {"/timeout x PORTS", 2, nullptr, "Failed to parse argument '/timeout'\n"},
        {"/timeout 100ms PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.timeout_ms, 100); }, ""},
    });
}

// A value is a known name in any letter case or exactly eight hex digits. Odd lengths print one
// line more: the five digits of 11007 give the even-number message, the leaf message and the
// option message, while the ten digits of 0001100700 give only the last two.
TEST(ParseOption, SourceAndLeafAddresses) {
    run_cases({
        {"/source rif PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.log_source, 1); }, ""},
        {"/source RIF PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.log_source, 1); }, ""},
        {"/source LEAF PORTS", 0,
         [](const parsed_request& r) { EXPECT_EQ(r.log_source, 2); EXPECT_EQ(r.log_leaf, 0x00011007u); }, ""},
        {"/source leafhist PORTS", 0,
         [](const parsed_request& r) { EXPECT_EQ(r.log_source, 2); EXPECT_EQ(r.log_leaf, 0x0001070Au); }, ""},
        {"/source 00011007 PORTS", 0,
         [](const parsed_request& r) { EXPECT_EQ(r.log_source, 2); EXPECT_EQ(r.log_leaf, 0x00011007u); }, ""},
        {"/source 0a0B0c0D PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.log_leaf, 0x0A0B0C0Du); }, ""},
        {"/source 11007 PORTS", 2, [](const parsed_request& r) { EXPECT_EQ(r.log_source, 0); },
         std::string(EVEN_MESSAGE) + leaf_failed("11007") + failed("/source")},
        {"/source 0001100700 PORTS", 2, nullptr, leaf_failed("0001100700") + failed("/source")},
        {"/source leaves PORTS", 2, nullptr, leaf_failed("leaves") + failed("/source")},
        {"/eprom-leaf-address 0a0b0c0d PORTS", 0,
         [](const parsed_request& r) { EXPECT_EQ(r.eprom_leaf_address, 0x0A0B0C0Du); }, ""},
        {"/eprom-leaf-address 00050100 PORTS", 0,
         [](const parsed_request& r) { EXPECT_EQ(r.eprom_leaf_address, 0x00050100u); }, ""},
        {"/eprom-leaf-address 050100 PORTS", 2, nullptr, leaf_failed("050100") + failed("/eprom-leaf-address")},
        {"/eprom-leaf-address 0050100 PORTS", 2, nullptr,
         std::string(EVEN_MESSAGE) + leaf_failed("0050100") + failed("/eprom-leaf-address")},
        {"/eprom-leaf-address 000501z0 PORTS", 2, nullptr, leaf_failed("000501z0") + failed("/eprom-leaf-address")},
    });
}

TEST(ParseOption, Config) {
    // Two digits make one byte, so 880 digits fill exactly 440 bytes.
    const std::string max_config(880, 'A');
    // One byte too many, 441. The even length keeps the odd-digit message out of the expected
    // output.
    const std::string too_long(882, 'A');
    run_cases({
        {"/c 004100001000030019000000 PORTS", 0,
         [](const parsed_request& r) {
             const uint8_t want[] = {0x00, 0x41, 0x00, 0x00, 0x10, 0x00, 0x03, 0x00, 0x19, 0x00, 0x00, 0x00};
             // ASSERT leaves the lambda on a mismatch, so bytes are compared only when the length
             // is right.
             ASSERT_EQ(r.config_len, 12u);
             EXPECT_EQ(0, memcmp(r.config, want, sizeof want));
         },
         ""},
        {"/CONFIG 0100 PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.config_len, 2u); }, ""},
        {"/c " + max_config + " PORTS", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.config_len, 440u);
             // Index 439 is the last of the 440 bytes, showing that the conversion ran to the end.
             EXPECT_EQ(r.config[439], 0xAA);
         },
         ""},
        {"/c " + too_long + " PORTS", 2, [](const parsed_request& r) { EXPECT_EQ(r.config_len, 0u); },
         failed("/c")},
        {"/c 123 PORTS", 2, nullptr, std::string(EVEN_MESSAGE) + failed("/c")},
        {"/config 12zz PORTS", 2, nullptr, failed("/config")},
    });
    // An empty value word gives 0 bytes.
    auto o = parse_words({"/c", "", "PORTS"});
    // The word list is built by hand because split_words drops empty words.
    EXPECT_EQ(o->status, 0);
    EXPECT_EQ(o->request->config_len, 0u);
}

// A range is address-size, each part read with its own prefix. Refusals stack up from the inside
// out: the splitter's lines if splitting failed, then the pair message, then the option message.
TEST(ParseOption, ImageRanges) {
    // Thirty characters is the shortest part refused by a 30-byte item.
    const std::string thirty(30, '1');
    run_cases({
        {"/image-include 0x40-0x10 PORTS", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.image_include, 1);
             EXPECT_EQ(r.include_address, 64);
             EXPECT_EQ(r.include_size, 16);
             EXPECT_EQ(r.image_exclude, 0);
         },
         ""},
        {"/image-exclude 40-10 PORTS", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.image_exclude, 1);
             EXPECT_EQ(r.exclude_address, 40);
             EXPECT_EQ(r.exclude_size, 10);
         },
         ""},
        // Both may be given; the flash commands refuse the combination.
        {"/image-exclude 010-1 /image-include -0x10 PORTS", 0,
         [](const parsed_request& r) {
             // A leading zero means octal, so 010 is 8, whereas the plain 40 above stays decimal.
             EXPECT_EQ(r.exclude_address, 8);
             EXPECT_EQ(r.exclude_size, 1);
             // Nothing stands before the dash, and the empty part reads as 0.
             EXPECT_EQ(r.include_address, 0);
             EXPECT_EQ(r.include_size, 16);
         },
         ""},
        {"/image-include 0x40 PORTS", 2, [](const parsed_request& r) { EXPECT_EQ(r.image_include, 0); },
         pair_failed("0x40") + failed("/image-include")},
        {"/image-include 0x40-1z PORTS", 2, nullptr, pair_failed("0x40-1z") + failed("/image-include")},
        {"/image-include 0x40-0x10-4 PORTS", 2, nullptr,
         "Found items count 2 is greater than output array capacity 2\n"
         "Cannot split string '0x40-0x10-4' by delimiters '-' into max items 2 by max 30 chars\n" +
             pair_failed("0x40-0x10-4") + failed("/image-include")},
        {"/image-exclude " + thirty + "-1 PORTS", 2, nullptr,
         "Found string length 30 cannot fit into array item 30 of bytes\n"
         "Cannot split string '" + thirty + "-1' by delimiters '-' into max items 2 by max 30 chars\n" +
             pair_failed(thirty + "-1") + failed("/image-exclude")},
    });
}

// parse_option on its own: the index out names the last word consumed, and the
// value must stand before the count of words the caller passes.
TEST(ParseOption, IndexOutAndBound) {
    // Parsing starts at index 1; the first word is only a filler.
    const char* words[] = {"x", "/debug", "/duration", "5", "/o"};
    parsed_request request{};
    size_t last = 0;
    std::string printed = capture_stdout([&] {
        EXPECT_EQ(parse_option(words, 1, 5, request, last), 0);
        // A flag consumes just itself, so the index stays on it.
        EXPECT_EQ(last, 1u);
        EXPECT_EQ(parse_option(words, 2, 5, request, last), 0);
        // The option at 2 took its value at 3; a caller continues from the word after this index.
        EXPECT_EQ(last, 3u);
        EXPECT_EQ(request.duration_ms, 5000);
        // With a count of 3 the last usable index is 2, so the "5" at index 3 is out of reach
        // although the array holds it.
        EXPECT_EQ(parse_option(words, 2, 3, request, last), 2);
        // Here the value would be at index 5, past the end of the array, so the bound must be
        // checked before reading.
        EXPECT_EQ(parse_option(words, 4, 5, request, last), 2);
    });
    // Only the two refused calls print, in call order.
    EXPECT_EQ(printed, failed("/duration") + failed("/o"));
}

}  // namespace
