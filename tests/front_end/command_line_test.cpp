/*
 * Checks how a command line is walked from its first word to the keyword, and what the request
 * holds before any argument is stored. The keyword lookup is tested by itself first, then the
 * defaults, then the clearing of a reused request, and last a table of whole lines. On the way to
 * the keyword, options are applied and may use up the next word as their value, words with a
 * backslash print a warning, and the word directly before the keyword serves as the port word for
 * commands that need one. Text behind the keyword belongs to the command's own rules.
 */
#include "front_end/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/command_rows.h"
#include "parse_helpers.h"

namespace {

constexpr const char* BACKSLASH_WARNING =
    "WARNING: Incorrect format of flag. Using \\ instead of / . This flag will be missed.\n";

// The array is indexed by command id, so its order must follow the ids and it needs a word for
// each id below CMD_NONE. A new command must be added here at its own place, or the loop compares
// the wrong word or reads past the end.
TEST(FindCommand, EveryKeywordInAnyCase) {
    const char* keywords[] = {"ZEQGET", "ZEQGETP", "ZEQSET", "ZEQPARSE", "ERASE", "BURN", "VERIFY", "LOAD",
                              "DISCOVER-MAC", "MONITOR", "FWLOGS", "TBALOGS", "PORTS", "EXTRACT-FW",
                              "MULTIPORT-ZEQGET"};
    for (int32_t id = 0; id < CMD_NONE; ++id) {
        std::string lower = keywords[id];
        // tolower is undefined for negative values other than EOF, and a plain char may be signed,
        // hence the cast to unsigned char first.
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(find_command(COMMAND_ROWS, keywords[id]), id) << keywords[id];
        EXPECT_EQ(find_command(COMMAND_ROWS, lower.c_str()), id) << lower;
    }
    EXPECT_EQ(find_command(COMMAND_ROWS, "Discover-Mac"), CMD_DISCOVER_MAC);
    // Near misses show that the whole word must match: a shorter prefix, a longer word, swapped
    // letters, a trailing blank and the empty word all give CMD_NONE.
    for (const char* word : {"PORT", "PORTSX", "ZEQ", "ZEQGTE", "", "ZEQGET ", "MULTIPORT", "/debug"}) {
        EXPECT_EQ(find_command(COMMAND_ROWS, word), CMD_NONE) << word;
    }
}

// PORTS takes no port and no arguments, so after parsing it the other fields still hold their
// starting values. A changed default shows up here first.
TEST(ParseCommandLine, Defaults) {
    auto o = parse_words({"PORTS"});
    ASSERT_EQ(o->status, 0);
    const parsed_request& r = *o->request;
    EXPECT_EQ(r.command, CMD_PORTS);
    EXPECT_EQ(r.debug, 0);
    EXPECT_EQ(r.nosend, 0);
    EXPECT_EQ(r.rif_log, 0);
    EXPECT_STREQ(r.rif_log_file, "");
    // -1 stands for a value that was not given, which lets a command tell it from a typed 0. The
    // pin and the block size below use the same mark.
    EXPECT_EQ(r.duration_ms, -1);
    EXPECT_EQ(r.interval_ms, 20);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.interrupt_pin, -1);
    EXPECT_EQ(r.block_size, -1);
    EXPECT_EQ(r.log_source, 0);
    EXPECT_EQ(r.log_leaf, 0u);
    EXPECT_EQ(r.config_len, 0u);
    EXPECT_EQ(r.output_given, 0);
    // This is 20 * 1024 * 1024 bytes, the same as typing /file-size 20480.
    EXPECT_EQ(r.file_size, 20971520);
    EXPECT_STREQ(r.output_file, "");
    EXPECT_EQ(r.bitrate, 0);
    EXPECT_EQ(r.eprom_leaf_address, 0u);
    EXPECT_EQ(r.image_exclude, 0);
    EXPECT_EQ(r.image_include, 0);
    EXPECT_STREQ(r.extract_file, "");
    // Each command keeps its own destination, and each must start from the same defaults. For
    // multiport, entries 0 and 3 are sampled.
    for (const dest_address* d : {&r.leaf.dest, &r.flash.dest, &r.fwlogs.dest, &r.tbalogs.dest,
                                  &r.multiport.dest[0], &r.multiport.dest[3]}) {
        const uint8_t zero[6] = {};
        EXPECT_EQ(0, memcmp(d->mac, zero, 6));
        EXPECT_EQ(0, memcmp(d->tpg, zero, 2));
        EXPECT_EQ(d->subsystem_id, 0xFFFF);
    }
    EXPECT_STREQ(r.leaf.port.name, "");
    EXPECT_STREQ(r.discover.name, "");
}

// A second parse starts from a cleared request.
TEST(ParseCommandLine, ClearsTheRequestFirst) {
    // The first line sets the debug flag, the config bytes and the leaf data; the second line
    // touches none of them, so whatever is left over would show.
    std::vector<std::string> first_words = {"kestrum", "/debug", "/c", "0102", "u4", "ZEQSET", "00000104", "AABB"};
    std::vector<const char*> argv;
    for (const std::string& w : first_words) argv.push_back(w.c_str());
    auto request = std::make_unique<parsed_request>();
    ASSERT_EQ(parse_command_line(COMMAND_ROWS, static_cast<int>(argv.size()), argv.data(), *request), 0);
    auto o = parse_words({"u4", "ZEQGET", "00000104", "255"});
    // parse_words uses its own record; parse into the used one again.
    std::vector<const char*> argv2;
    // These pointers refer to the strings held by o, so o has to stay alive until the parse below
    // has returned.
    for (const std::string& w : o->words) argv2.push_back(w.c_str());
    ASSERT_EQ(parse_command_line(COMMAND_ROWS, static_cast<int>(argv2.size()), argv2.data(), *request), 0);
    EXPECT_EQ(request->debug, 0);
    EXPECT_EQ(request->config_len, 0u);
    // The first parse stored 0xAA here and ZEQGET writes no data, so a 0 can come only from the
    // clearing.
    EXPECT_EQ(request->leaf.data[0], 0);
    EXPECT_EQ(request->leaf.size, 255);
}

// One line with its expected status, command, output and an optional check on the request.
struct walk_case {
    std::string line;
    int status;
    int32_t command;  // checked when status is 0
    std::function<void(const parsed_request&)> fields;
    std::string printed;
};

// For a line to succeed, the keyword must follow its port word directly: foo u4 ZEQGET works, u4
// /debug ZEQGET does not. PORTS ends the walk at once, so the backslash word behind it prints no
// warning, whereas the same kind of word before a keyword does. In u4 ZEQGET PORTS 00000104 the
// second keyword is just an argument; its five letters are an odd count, which adds EVEN_MESSAGE
// before the leaf message.
TEST(ParseCommandLine, Walk) {
    const walk_case cases[] = {
        {"", 2, 0, nullptr, ""},
        {"u4", 2, 0, nullptr, ""},
        {"u4 ZEQGTE 00000104 255", 2, 0, nullptr, ""},
        {"PORT", 2, 0, nullptr, ""},
        {"ports", 0, CMD_PORTS, nullptr, ""},
        {"PORTS", 0, CMD_PORTS, nullptr, ""},
        {"PORTS anything /unknown \\x", 0, CMD_PORTS, nullptr, ""},
        // A stray word before the port word is skipped.
        {"foo u4 ZEQGET 00000104 255", 0, CMD_ZEQGET,
         [](const parsed_request& r) {
             EXPECT_STREQ(r.leaf.port.name, "u4");
             EXPECT_EQ(r.leaf.port.devIdx, 0x0004u);
         },
         ""},
        // An option between the port word and the keyword is taken for the port word.
        {"u4 /debug ZEQGET 00000104 255", 2, 0, nullptr, ""},
        {"/debug /nosend u4 ZEQGET 00000104 255", 0, CMD_ZEQGET,
         [](const parsed_request& r) {
             EXPECT_EQ(r.debug, 1);
             EXPECT_EQ(r.nosend, 1);
         },
         ""},
        {"\\debug u4 ZEQGET 00000104 255", 0, CMD_ZEQGET, [](const parsed_request& r) { EXPECT_EQ(r.debug, 0); },
         BACKSLASH_WARNING},
        {"\\a \\b u4 ZEQGET 00000104 255", 0, CMD_ZEQGET, nullptr,
         std::string(BACKSLASH_WARNING) + BACKSLASH_WARNING},
        // A backslash word that is a keyword is still no keyword.
        {"\\PORTS", 2, 0, nullptr, BACKSLASH_WARNING},
        {"/unknown u4 ZEQGET 00000104 255", 2, 0, nullptr, "Failed to parse argument '/unknown'\n"},
        // The first keyword ends the walk; a keyword as first word takes the
        // program name as its port word.
        {"ZEQGET 00000104 255 x", 2, 0, nullptr, ""},
        {"DISCOVER-MAC", 2, 0, nullptr, ""},
        {"ua DISCOVER-MAC", 0, CMD_DISCOVER_MAC, nullptr, ""},
        {"u4 ZEQGET PORTS 00000104", 2, 0, nullptr, std::string(EVEN_MESSAGE) + "Failed to parse 'PORTS' as leaf address. Expected 8-digit hex value\n"},
        {"EXTRACT-FW PORTS", 0, CMD_EXTRACT_FW, [](const parsed_request& r) { EXPECT_STREQ(r.extract_file, "PORTS"); }, ""},
        // An option's value is never looked up as a keyword.
        {"/o PORTS EXTRACT-FW a.hex", 0, CMD_EXTRACT_FW,
         [](const parsed_request& r) { EXPECT_STREQ(r.output_file, "PORTS"); }, ""},
        // Options before the keyword are read before the arguments fail.
        {"/debug u4 ZEQGET 0104 255", 2, 0, [](const parsed_request& r) { EXPECT_EQ(r.debug, 1); },
         "Failed to parse '0104' as leaf address. Expected 8-digit hex value\n"},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.line);
        auto o = parse_words(split_words(c.line));
        EXPECT_EQ(o->status, c.status);
        EXPECT_EQ(o->out, c.printed);
        // Refused rows carry 0 as a filler, which is also the id of ZEQGET, so the command is
        // compared only for accepted lines.
        if (c.status == 0) {
            EXPECT_EQ(o->request->command, c.command);
        }
        // Not tied to success, because the last row checks that /debug was applied although the
        // arguments then failed.
        if (c.fields) c.fields(*o->request);
    }
}

// With a count of 0 there is not even a program name, and the only entry is null. The parse must
// return 2 and print nothing.
TEST(ParseCommandLine, NoWordsAtAll) {
    parsed_request* request = new parsed_request;
    const char* argv[] = {nullptr};
    std::string printed = capture_stdout([&] { EXPECT_EQ(parse_command_line(COMMAND_ROWS, 0, argv, *request), 2); });
    EXPECT_EQ(printed, "");
    delete request;
}

}  // namespace
