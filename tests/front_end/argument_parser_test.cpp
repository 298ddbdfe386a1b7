/*
 * Runs one command line per table row through the parser and compares the exit status, the whole
 * printed text and the request fields the row cares about. The tables are grouped by command, and
 * run_cases splits each line into words and hands them to parse_words, whose result carries
 * status, output and the filled request. Words with no text, or with lengths built from the size
 * limits, are passed to parse_words directly as a list. Status 0 means the line was accepted and 2
 * that it was refused; many refusals print nothing, so an empty expected text is itself a check.
 */
#include "front_end/argument_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "parse_helpers.h"

namespace {

using check = std::function<void(const parsed_request&)>;

// One row: the line to split, the expected status, an optional check on the request, and the exact
// text expected on output. A null check skips the field comparison, while the printed text is
// compared even when it is empty.
struct args_case {
    std::string line;
    int status;
    check fields;
    std::string printed;
};

// Compared character for character with the captured output, so wording, the odd spacing and the
// newline all matter. The doubled backslash in the source is one backslash in the text.
constexpr const char* BACKSLASH_WARNING =
    "WARNING: Incorrect format of flag. Using \\ instead of / . This flag will be missed.\n";

// Builds the line printed for a bad leaf address, quoting the word as it was typed. Rows put
// EVEN_MESSAGE in front of it when the word also has an odd number of digits, because both
// messages then appear, in that order.
std::string leaf_failed(const std::string& value) {
    return "Failed to parse '" + value + "' as leaf address. Expected 8-digit hex value\n";
}

// The trace puts the command line into each failure report; without it a failure would point at
// this shared loop and not say which row broke.
void run_cases(const std::vector<args_case>& cases) {
    for (const args_case& c : cases) {
        SCOPED_TRACE(c.line);
        auto o = parse_words(split_words(c.line));
        EXPECT_EQ(o->status, c.status);
        EXPECT_EQ(o->out, c.printed);
        // Runs whatever the status was, so a row that expects a refusal can still check what the
        // parse left in the request.
        if (c.fields) c.fields(*o->request);
    }
}

// Copies the raw arrays into vectors, because comparing the arrays themselves would compare
// pointers, and vectors also let a failure show the bytes. The lists passed in must hold six and
// two bytes.
void expect_dest(const dest_address& d, std::vector<uint8_t> mac, std::vector<uint8_t> tpg, uint16_t subsystem) {
    EXPECT_EQ(std::vector<uint8_t>(d.mac, d.mac + 6), mac);
    EXPECT_EQ(std::vector<uint8_t>(d.tpg, d.tpg + 2), tpg);
    EXPECT_EQ(d.subsystem_id, subsystem);
}

// The destination a request keeps when the line gives no address: zero bytes and subsystem 0xFFFF.
// Typing 000000000000 0000 FFFF gives the same values, so this check cannot tell the two forms
// apart.
void expect_default_dest(const dest_address& d) {
    expect_dest(d, {0, 0, 0, 0, 0, 0}, {0, 0}, 0xFFFF);
}

// The number of words after the keyword picks the form: two are leaf address and size, five put a
// three-word destination in front. Other counts are refused before the words are read, which is
// why the row with 000104 and three words prints no leaf message. In the long form a bad
// destination is reported first, then the port word is judged, then the leaf address. The size is
// a lenient decimal, so -3x is accepted as -3.
TEST(ParseCommandArgs, Zeqget) {
    run_cases({
        {"u4 ZEQGET 00000104 255", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_ZEQGET);
             EXPECT_STREQ(r.leaf.port.name, "u4");
             EXPECT_EQ(r.leaf.port.devIdx, 0x0004u);
             EXPECT_EQ(r.leaf.port.transport, TRANSPORT_UART);
             EXPECT_EQ(r.leaf.leaf_address, 0x00000104u);
             EXPECT_EQ(r.leaf.size, 255);
             // The short form has no destination words, so the defaults must still be in place.
             expect_default_dest(r.leaf.dest);
         },
         ""},
        {"i28-1 ZEQGET 000000000000 0000 FFFF 00000104 255", 0,
         [](const parsed_request& r) {
             // The 28 of the port word is read as hex and appears as the low byte 0x28; read as
             // decimal it would be 0x1C.
             EXPECT_EQ(r.leaf.port.devIdx, 0x1128u);
             EXPECT_EQ(r.leaf.port.transport, TRANSPORT_I2C);
             expect_dest(r.leaf.dest, {0, 0, 0, 0, 0, 0}, {0, 0}, 0xFFFF);
             EXPECT_EQ(r.leaf.leaf_address, 0x00000104u);
             EXPECT_EQ(r.leaf.size, 255);
         },
         ""},
        {"/debug e0-020000000B02 ZEQGET 020000000C03 0102 0000 00010300 8", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.leaf.port.transport, TRANSPORT_ETHERNET);
             EXPECT_EQ(r.leaf.port.devIdx, 0u);
             // The subsystem word 0000 must replace the default 0xFFFF. The leading /debug stands
             // before the port word and does not count towards the five argument words.
             expect_dest(r.leaf.dest, {0x02, 0, 0, 0, 0x0C, 0x03}, {0x01, 0x02}, 0);
             EXPECT_EQ(r.leaf.leaf_address, 0x00010300u);
             EXPECT_EQ(r.leaf.size, 8);
         },
         ""},
        {"ia ZEQGET 00000104 255", 0,
         [](const parsed_request& r) {
             // The letter a in place of a device number asks for detection, so the flag is set and
             // the index stays 0.
             EXPECT_EQ(r.leaf.port.auto_detect, 1);
             EXPECT_EQ(r.leaf.port.transport, TRANSPORT_I2C);
             EXPECT_EQ(r.leaf.port.devIdx, 0u);
         },
         ""},
        {"u4 ZEQGET 00000104 -3x", 0, [](const parsed_request& r) { EXPECT_EQ(r.leaf.size, -3); }, ""},
        {"u4 ZEQGET 0104 255", 2, nullptr, leaf_failed("0104")},
        {"u4 ZEQGET 000104 255 /debug", 2, [](const parsed_request& r) { EXPECT_EQ(r.debug, 0); }, ""},
        {"u4 ZEQGET 00000104", 2, nullptr, ""},
        {"u4 ZEQGET 000000000000 0000 FFFF 00000104", 2, nullptr, ""},
        {"x4 ZEQGET 00000104 255", 2, nullptr, ""},
        {"u ZEQGET 00000104 255", 2, nullptr, ""},
        // In the long form the address is read first, then the port word.
        {"x4 ZEQGET 0000000000 0000 FFFF 00000104 255", 2, nullptr, ""},
        {"x4 ZEQGET 000000000 0000 FFFF 00000104 255", 2, nullptr, EVEN_MESSAGE},
        {"x4 ZEQGET 000000000000 0000 FFFF 0104 255", 2, nullptr, ""},
        {"u4 ZEQGET 000000000000 0000 FFFF 0104 255", 2, nullptr, leaf_failed("0104")},
        // A word after the keyword that begins with "/" is an argument word.
        {"u4 ZEQGET 00000104 /debug", 0,
         [](const parsed_request& r) {
             // Here /debug fills the size position. It does not switch debugging on, and as a
             // decimal it has no leading digits, so the size becomes 0 and the line is still
             // accepted.
             EXPECT_EQ(r.debug, 0);
             EXPECT_EQ(r.leaf.size, 0);
         },
         ""},
    });
}

// Takes leaf address, size and one hex word of parameters, with the same optional destination in
// front. A missing or an extra word is refused silently, an odd number of digits prints
// EVEN_MESSAGE, and a bad digit such as in 00zz fails without text. The seven-digit leaf address
// 003000A prints two messages, the one about even length and then the one about the leaf address.
TEST(ParseCommandArgs, Zeqgetp) {
    run_cases({
        {"u4 ZEQGETP 0003000A 3 0025", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_ZEQGETP);
             EXPECT_EQ(r.leaf.leaf_address, 0x0003000Au);
             EXPECT_EQ(r.leaf.size, 3);
             // The parameter length is counted from the hex word and is separate from the size
             // typed before it: 0025 is two bytes while the size stays 3.
             EXPECT_EQ(r.leaf.param_len, 2u);
             EXPECT_EQ(r.leaf.data[0], 0x00);
             EXPECT_EQ(r.leaf.data[1], 0x25);
             expect_default_dest(r.leaf.dest);
         },
         ""},
        {"ea-020000000B02 ZEQGETP 020000000C03 0000 0000 00010406 255 01", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.leaf.port.auto_detect, 1);
             expect_dest(r.leaf.dest, {0x02, 0, 0, 0, 0x0C, 0x03}, {0, 0}, 0);
             EXPECT_EQ(r.leaf.leaf_address, 0x00010406u);
             EXPECT_EQ(r.leaf.size, 255);
             EXPECT_EQ(r.leaf.param_len, 1u);
             EXPECT_EQ(r.leaf.data[0], 0x01);
         },
         ""},
        {"u4 ZEQGETP 0003000A 3 002", 2, nullptr, EVEN_MESSAGE},
        {"u4 ZEQGETP 0003000A 3 00zz", 2, nullptr, ""},
        {"u4 ZEQGETP 0003000A 3", 2, nullptr, ""},
        {"u4 ZEQGETP 0003000A 3 0025 00", 2, nullptr, ""},
        {"u4 ZEQGETP 003000A 3 0025", 2, nullptr, std::string(EVEN_MESSAGE) + leaf_failed("003000A")},
    });
    // Parameters fill the data area exactly; one byte more is refused.
    std::string max_params(2 * ZEQ_MAX_DATA_SIZE, 'F');
    // Two characters make one byte, so a word of 2 * ZEQ_MAX_DATA_SIZE characters gives exactly
    // ZEQ_MAX_DATA_SIZE bytes. Adding FF keeps the length even, so the second parse fails on room
    // and not on an odd digit count, and it does so without a message.
    auto o = parse_words({"u4", "ZEQGETP", "0003000A", "3", max_params});
    EXPECT_EQ(o->status, 0);
    EXPECT_EQ(o->request->leaf.param_len, ZEQ_MAX_DATA_SIZE);
    o = parse_words({"u4", "ZEQGETP", "0003000A", "3", max_params + "FF"});
    EXPECT_EQ(o->status, 2);
    EXPECT_EQ(o->out, "");
}

// No size is typed for this command; it is derived from the data word. The destination is optional
// as for ZEQGET, and a missing data word is refused, unlike an empty one.
TEST(ParseCommandArgs, Zeqset) {
    run_cases({
        {"u4 ZEQSET 00000104 AABBCCDDEEFF", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_ZEQSET);
             EXPECT_EQ(r.leaf.size, 6);
             const uint8_t want[] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
             EXPECT_EQ(0, memcmp(r.leaf.data, want, 6));
             // The bytes share leaf.data with ZEQGETP, but their count goes into size: twelve
             // digits give 6, and param_len stays 0.
             EXPECT_EQ(r.leaf.param_len, 0u);
         },
         ""},
        {"u4 ZEQSET 000000000000 0000 0014 00000104 01", 0,
         [](const parsed_request& r) {
             expect_dest(r.leaf.dest, {0, 0, 0, 0, 0, 0}, {0, 0}, 0x14);
             EXPECT_EQ(r.leaf.size, 1);
         },
         ""},
        {"u4 ZEQSET 00000104 ABC", 2, nullptr, EVEN_MESSAGE},
        {"u4 ZEQSET 00000104 ABGC", 2, nullptr, ""},
        {"u4 ZEQSET 00000104", 2, nullptr, ""},
    });
    // An empty word is present but holds no digits, so it is accepted as zero bytes of data.
    auto o = parse_words({"u4", "ZEQSET", "00000104", ""});
    EXPECT_EQ(o->status, 0);
    EXPECT_EQ(o->request->leaf.size, 0);
    // One byte over the limit, again with an even length so that only the capacity can cause the
    // refusal.
    std::string too_many(2 * ZEQ_MAX_DATA_SIZE + 2, '0');
    o = parse_words({"u4", "ZEQSET", "00000104", too_many});
    EXPECT_EQ(o->status, 2);
    EXPECT_EQ(o->out, "");
}

// This command needs no port word; the packet is the first word after the keyword. Odd length is
// reported, whereas a pair that starts with a character that is no hex digit, as in 7EG0 or G7E0,
// fails silently.
TEST(ParseCommandArgs, Zeqparse) {
    run_cases({
        {"ZEQPARSE 7E000000000000000006024100FFFF00000000140001030000080064C011510600000006", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_ZEQPARSE);
             // The 72 digits make 36 bytes. ASSERT leaves this check on a mismatch, so the last
             // byte is not read from a packet of the wrong length.
             ASSERT_EQ(r.packet.length, 36u);
             EXPECT_EQ(r.packet.bytes[0], 0x7E);
             EXPECT_EQ(r.packet.bytes[35], 0x06);
         },
         ""},
        // Options before the keyword are accepted; words after the packet are ignored.
        {"/debug u4 ZEQPARSE 7E00 extra words", 0, [](const parsed_request& r) { EXPECT_EQ(r.packet.length, 2u); },
         ""},
        {"ZEQPARSE", 2, nullptr, ""},
        {"ZEQPARSE 7E0", 2, nullptr, EVEN_MESSAGE},
        {"ZEQPARSE 7EG0", 2, nullptr, ""},
        // A pair whose second character is no hex digit reads as its first digit.
        {"ZEQPARSE 7E0G", 0, [](const parsed_request& r) { EXPECT_EQ(r.packet.bytes[1], 0x00); }, ""},
        {"ZEQPARSE G7E0", 2, nullptr, ""},
    });
    // An empty packet word gives a packet of length 0 and is accepted, while the keyword with no
    // word behind it is refused.
    auto o = parse_words({"ZEQPARSE", ""});
    EXPECT_EQ(o->status, 0);
    EXPECT_EQ(o->request->packet.length, 0u);
    std::string max_packet(2 * ZEQ_FRAME_BUFFER_SIZE, 'a');
    o = parse_words({"ZEQPARSE", max_packet});
    EXPECT_EQ(o->status, 0);
    EXPECT_EQ(o->request->packet.length, ZEQ_FRAME_BUFFER_SIZE);
    // Checks the last slot of the buffer, to show that a packet of the full size is stored to its
    // end. The pair aa reads as 0xAA.
    EXPECT_EQ(o->request->packet.bytes[ZEQ_FRAME_BUFFER_SIZE - 1], 0xAA);
    o = parse_words({"ZEQPARSE", max_packet + "aa"});
    EXPECT_EQ(o->status, 2);
    EXPECT_EQ(o->out, "");
}

// ERASE takes a bank, BURN and VERIFY a bank and a file, and LOAD a file alone, each with an
// optional three-word destination in front. Options may follow the keyword and their values are
// not counted as positional words. The bank is hex cut to its low byte, so 0x103 selects 3, and a
// word without a leading hex digit, such as the one starting with a backslash, selects 0. Since
// BURN, VERIFY and LOAD take a file, a path beginning with a slash is accepted there, but BURN
// with two such paths is refused.
TEST(ParseCommandArgs, FlashCommands) {
    run_cases({
        {"u4 ERASE 0xFF", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_ERASE);
             EXPECT_EQ(r.flash.bank, 0xFF);
             EXPECT_STREQ(r.flash.port.name, "u4");
             expect_default_dest(r.flash.dest);
         },
         ""},
        {"u4 ERASE 3 /eprom-leaf-address 0a0b0c0d", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.flash.bank, 3);
             // The option's value is hex without a prefix, and it neither counts as a second bank
             // word nor disturbs the bank read before it.
             EXPECT_EQ(r.eprom_leaf_address, 0x0A0B0C0Du);
         },
         ""},
        {"i28-1 ERASE 000000000000 0000 FFFF 0xFF /eprom-leaf-address 0a0b0c0d", 0,
         [](const parsed_request& r) {
             // Four positional words select the long form; the trailing option and its value are
             // left out of that count.
             EXPECT_EQ(r.flash.bank, 0xFF);
             EXPECT_EQ(r.flash.port.devIdx, 0x1128u);
             expect_default_dest(r.flash.dest);
         },
         ""},
        {"u4 ERASE 0x103", 0, [](const parsed_request& r) { EXPECT_EQ(r.flash.bank, 3); }, ""},
        {"u4 ERASE", 2, nullptr, ""},
        {"u4 ERASE 3 4", 2, nullptr, ""},
        {"u4 ERASE 0000 0000 FFFF 3", 2, nullptr, ""},
        {"x4 ERASE 3", 2, nullptr, ""},
        // ERASE takes no file: a word that begins with "/" is an option, so a
        // mistyped one fails the parse rather than standing for the bank.
        {"u4 ERASE 3 /bogus", 2, nullptr, "Failed to parse argument '/bogus'\n"},
        {"u4 ERASE /debgu", 2, nullptr, "Failed to parse argument '/debgu'\n"},
        {"u4 ERASE 3 /blok-size 4056", 2, nullptr, "Failed to parse argument '/blok-size'\n"},
        {"u4 ERASE 3 /duration", 2, nullptr, "Failed to parse argument '/duration'\n"},
        // A backslash word prints the warning and still counts as positional.
        {"u4 ERASE 3 \\debug", 2, nullptr, BACKSLASH_WARNING},
        {"u4 ERASE \\3", 0, [](const parsed_request& r) { EXPECT_EQ(r.flash.bank, 0); }, BACKSLASH_WARNING},
        {"u4 BURN 000000000000 0000 0014 1 filename.hex /image-include 0x40-0x10", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_BURN);
             EXPECT_EQ(r.flash.bank, 1);
             EXPECT_STREQ(r.flash.file_name, "filename.hex");
             EXPECT_EQ(r.flash.dest.subsystem_id, 0x0014);
             EXPECT_EQ(r.image_include, 1);
             // The range is written as start and size, not start and end: 0x40-0x10 gives address
             // 64 and size 16.
             EXPECT_EQ(r.include_address, 64);
             EXPECT_EQ(r.include_size, 16);
         },
         ""},
        // Positions count in the argument list, options included.
        {"u4 BURN 3 /block-size 440 filename.hex", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.flash.bank, 3);
             // Two positional words, 3 and filename.hex, satisfy the count, but the file is then
             // taken from the second place after the keyword in the full list, which is
             // /block-size. The option is still applied, so the block size becomes 440.
             EXPECT_STREQ(r.flash.file_name, "/block-size");
             EXPECT_EQ(r.block_size, 440);
         },
         ""},
        {"u4 BURN 3", 2, nullptr, ""},
        {"u100 BURN 1 /home/lab/fw.hex", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.flash.bank, 1);
             // A slash word in the file position is a path and not an unknown option.
             EXPECT_STREQ(r.flash.file_name, "/home/lab/fw.hex");
         },
         ""},
        {"u4 VERIFY 000000000000 0000 FFFF 2 /tmp/fw.ihex /BLOCK-SIZE 4 /rif-log-file /tmp/rif.cap", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.flash.bank, 2);
             EXPECT_STREQ(r.flash.file_name, "/tmp/fw.ihex");
             // Option names match in any case. The value /tmp/rif.cap belongs to the option before
             // it, so it is not taken for an option or for a second file.
             EXPECT_EQ(r.block_size, 4);
             EXPECT_STREQ(r.rif_log_file, "/tmp/rif.cap");
         },
         ""},
        {"u4 BURN 1 /a.hex /b.hex", 2, nullptr, ""},
        {"u4 LOAD /home/lab/leaves.upt", 0,
         [](const parsed_request& r) { EXPECT_STREQ(r.flash.file_name, "/home/lab/leaves.upt"); }, ""},
        {"u4 BURN 3 a.hex b.hex", 2, nullptr, ""},
        {"u4 VERIFY 3 filename.hex /image-exclude 0x40-0x10 /block-size 444", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_VERIFY);
             EXPECT_EQ(r.flash.bank, 3);
             EXPECT_STREQ(r.flash.file_name, "filename.hex");
             EXPECT_EQ(r.exclude_address, 64);
             EXPECT_EQ(r.block_size, 444);
         },
         ""},
        {"u4 VERIFY 000000000000 0000 FFFF 3", 2, nullptr, ""},
        {"u4 LOAD filename.upt", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_LOAD);
             // LOAD has no bank word, so the bank stays at 0.
             EXPECT_EQ(r.flash.bank, 0);
             EXPECT_STREQ(r.flash.file_name, "filename.upt");
         },
         ""},
        {"i28 LOAD 000000000000 0000 000A filename.hex", 0,
         [](const parsed_request& r) {
             EXPECT_STREQ(r.flash.file_name, "filename.hex");
             // Subsystem words are hex: 000A is 10. The row with 00A has an odd number of digits
             // and is refused with EVEN_MESSAGE.
             EXPECT_EQ(r.flash.dest.subsystem_id, 10);
         },
         ""},
        {"u4 LOAD", 2, nullptr, ""},
        {"u4 LOAD a.hex 3", 2, nullptr, ""},
        {"u4 LOAD 000000000000 0000 00A filename.hex", 2, nullptr, EVEN_MESSAGE},
    });
}

// Both commands need a port word and no positional words. After DISCOVER-MAC the remaining words
// have no effect, though one with a backslash still prints the warning. After MONITOR options are
// applied and plain stray words are ignored, but an unknown option, or one that lacks its value,
// fails the parse.
TEST(ParseCommandArgs, DiscoverAndMonitor) {
    run_cases({
        {"i28-1 DISCOVER-MAC", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_DISCOVER_MAC);
             EXPECT_EQ(r.discover.devIdx, 0x1128u);
         },
         ""},
        // Words after DISCOVER-MAC are not read; options there have no effect.
        {"i28 DISCOVER-MAC /debug /bogus \\x", 0, [](const parsed_request& r) { EXPECT_EQ(r.debug, 0); },
         BACKSLASH_WARNING},
        {"q DISCOVER-MAC", 2, nullptr, ""},
        {"/rif-log-file rifLog.cap u4 MONITOR /duration 60 /file-size 1024", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_MONITOR);
             EXPECT_STREQ(r.monitor.name, "u4");
             EXPECT_STREQ(r.rif_log_file, "rifLog.cap");
             // Durations are typed in seconds and stored in milliseconds, so 60 becomes 60000. The
             // file size is typed in units of 1024 bytes: 1024 * 1024 is 1048576.
             EXPECT_EQ(r.duration_ms, 60000);
             EXPECT_EQ(r.file_size, 1048576);
         },
         ""},
        {"u4 MONITOR stray \\x /debug", 0, [](const parsed_request& r) { EXPECT_EQ(r.debug, 1); },
         BACKSLASH_WARNING},
        {"u4 MONITOR /duration", 2, nullptr, "Failed to parse argument '/duration'\n"},
        // After MONITOR every "/" word is an option: a mistyped one fails the parse.
        {"u4 MONITOR /tmp/stray /duration 5", 2, nullptr, "Failed to parse argument '/tmp/stray'\n"},
        {"u4 MONITOR /duraton 60", 2, nullptr, "Failed to parse argument '/duraton'\n"},
        {"u4 MONITOR stray /duration 5", 0, [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, 5000); }, ""},
        {"ux4 MONITOR", 0, nullptr, ""},
        {"4 MONITOR", 2, nullptr, ""},
    });
}

// FWLOGS and TBALOGS both write to the file given with /o and accept an optional destination. They
// treat a lone stray word differently: FWLOGS ignores it, while TBALOGS reads it as the start of
// an address and fails. A /source value that names no known source is tried as a leaf address, so
// gggg prints the leaf message and then the option message. Two address words for TBALOGS print
// the count message when nothing follows them, but fail silently when /o comes next.
TEST(ParseCommandArgs, CaptureCommands) {
    run_cases({
        {"u4 FWLOGS 000000000000 0000 000A /source leaf /o fwlogs.cap", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_FWLOGS);
             EXPECT_EQ(r.fwlogs.dest.subsystem_id, 10);
             EXPECT_EQ(r.log_source, 2);
             // The source word leaf carries no address of its own, so the parser supplies this
             // one.
             EXPECT_EQ(r.log_leaf, 0x00011007u);
             EXPECT_STREQ(r.output_file, "fwlogs.cap");
             // FWLOGS leaves the duration at -1 when none is given; TBALOGS replaces it with
             // 60000.
             EXPECT_EQ(r.duration_ms, -1);
         },
         ""},
        {"u4 FWLOGS /source rif /o fwlogs.cap /duration 60 /interval 0", 0,
         [](const parsed_request& r) {
             expect_default_dest(r.fwlogs.dest);
             EXPECT_EQ(r.log_source, 1);
             EXPECT_EQ(r.duration_ms, 60000);
             // An interval of 0 is not kept; the request ends up with 20, the same value it has
             // without the option.
             EXPECT_EQ(r.interval_ms, 20);
         },
         ""},
        // Three positional words: FWLOGS reads no address.
        {"u4 FWLOGS x /source rif /o f.cap", 0, [](const parsed_request& r) { expect_default_dest(r.fwlogs.dest); },
         ""},
        {"u4 FWLOGS 0000 0000 000A /o f.cap", 2, nullptr, ""},
        {"u4 FWLOGS /source rif /o /tmp/lab/fw.cap", 0,
         [](const parsed_request& r) { EXPECT_STREQ(r.output_file, "/tmp/lab/fw.cap"); }, ""},
        // FWLOGS and TBALOGS take no file name among their positional words: a "/"
        // word there is an option, and one that names none fails the parse.
        {"u4 FWLOGS /tmp/x /source rif /o f.cap", 2, nullptr, "Failed to parse argument '/tmp/x'\n"},
        {"u4 FWLOGS /source rif /o f.cap /duraton 60", 2, nullptr, "Failed to parse argument '/duraton'\n"},
        {"u4 TBALOGS /o t.txt /cuont 3", 2, nullptr, "Failed to parse argument '/cuont'\n"},
        {"u4 FWLOGS /source gggg /o f.cap", 2, nullptr,
         leaf_failed("gggg") + "Failed to parse argument '/source'\n"},
        {"u4 TBALOGS /o t.txt", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_TBALOGS);
             // TBALOGS turns a negative duration into 60 seconds, whether it is the unset -1 or a
             // typed -7. A typed 0 is kept as 0.
             EXPECT_EQ(r.duration_ms, 60000);
             expect_default_dest(r.tbalogs.dest);
         },
         ""},
        {"u4 TBALOGS /o t.txt /duration 5", 0, [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, 5000); }, ""},
        {"/duration -7 u4 TBALOGS /o t.txt", 0, [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, 60000); },
         ""},
        {"/duration 0 u4 TBALOGS /o t.txt", 0, [](const parsed_request& r) { EXPECT_EQ(r.duration_ms, 0); }, ""},
        {"u4 TBALOGS /o tbalogs.txt /c 004100001000030019000000 /count 10", 0,
         [](const parsed_request& r) {
             // The 24 digits after /c make 12 bytes; the length counts bytes, not characters.
             EXPECT_EQ(r.config_len, 12u);
             EXPECT_EQ(r.count, 10);
         },
         ""},
        {"u4 TBALOGS 000000000000 0000 0014 /o t.txt", 0,
         [](const parsed_request& r) { EXPECT_EQ(r.tbalogs.dest.subsystem_id, 0x14); }, ""},
        {"u4 TBALOGS x /o t.txt", 2, nullptr, EVEN_MESSAGE},
        {"u4 TBALOGS /tmp/xy /o t.txt", 2, nullptr, "Failed to parse argument '/tmp/xy'\n"},
        {"u4 TBALOGS /o /tmp/t.txt", 0, [](const parsed_request& r) { EXPECT_STREQ(r.output_file, "/tmp/t.txt"); },
         ""},
        {"u4 TBALOGS 000000000000 0000 /o t.txt", 2, nullptr, ""},
        {"u4 TBALOGS 000000000000 0000", 2, nullptr,
         "Insufficient arguments for destination address. Required 3, but got 2\r\n"},
    });
}

// Neither command needs a port word. PORTS accepts stray words on both sides, even an unknown
// option after it, while EXTRACT-FW requires exactly one file word.
TEST(ParseCommandArgs, PortsAndExtract) {
    run_cases({
        {"PORTS", 0, [](const parsed_request& r) { EXPECT_EQ(r.command, CMD_PORTS); }, ""},
        {"x PORTS /bogus", 0, nullptr, ""},
        {"EXTRACT-FW filename.hex", 0,
         [](const parsed_request& r) {
             EXPECT_EQ(r.command, CMD_EXTRACT_FW);
             EXPECT_STREQ(r.extract_file, "filename.hex");
         },
         ""},
        {"EXTRACT-FW a.hex b.hex", 2, nullptr, ""},
        {"EXTRACT-FW", 2, nullptr, ""},
    });
}

}  // namespace
