/*
 * Parses whole command lines with the MULTIPORT-ZEQGET keyword and checks the request they fill
 * in. The table goes through parse_words, so the port list, address list, leaf address and size
 * are read by parse_command_line and the printed text is compared exactly. Its failing rows cover
 * missing words, bad ports, bad addresses and a bad leaf address. A second test calls
 * parse_command_line itself, because it has to overwrite an argument word afterwards.
 */
#include "front_end/multiport_arguments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "parse_helpers.h"

namespace {

using check = std::function<void(const parsed_request&)>;

// One command line and its expected result. A row with nullptr for fields has only its status and
// printed text checked.
struct multiport_case {
    std::vector<std::string> words;  // after the program name
    int status;
    check fields;
    std::string printed;
};

// One destination address is a single word with blanks inside. Its last group is the subsystem id
// in hex, so 000A is 10 and 0014 is 20. The 22 characters and a terminator exactly fill a 23-byte
// item.
const std::string ADDR_10 = "000000000000 0000 000A";
const std::string ADDR_20 = "000000000000 0000 0014";

// Builds the line the splitter prints after its specific reason. The table uses it with three sets
// of limits: 4 by 48 for ports, 4 by 23 for addresses and 3 by 23 for the groups inside one
// address.
std::string split_failed(const std::string& text, const std::string& delimiters, size_t capacity, size_t size) {
    return "Cannot split string '" + text + "' by delimiters '" + delimiters + "' into max items " +
           std::to_string(capacity) + " by max " + std::to_string(size) + " chars\n";
}

TEST(MultiportArguments, Table) {
    const std::string two = ADDR_10 + "," + ADDR_20;
    // With its terminator this exactly fills a 48-byte item, so it passes the splitter and is
    // refused later, with no text printed. The 49 characters of too_long_port fail in the
    // splitter, which does print.
    const std::string long_port = "u" + std::string(46, '1');  // 47 characters
    const std::string too_long_port = "u" + std::string(48, '1');
    // One character more than a 23-byte item can hold. The last group also has an odd number of
    // digits, yet EVEN_MESSAGE is not expected, because the splitter fails before the groups are
    // decoded.
    const std::string long_address = "000000000000 0000 000AB";  // 23 characters
    // The ports, the keyword, the address list, the leaf address and the size make the 5 expected
    // arguments; leaving out the size gives 4. A word after the size is ignored. Two ports with
    // one address fail, and the message names both counts.
    const multiport_case cases[] = {
        {{"/rif-log-file", "riflog.cap", "/debug", "u1,i28-0", "MULTIPORT-ZEQGET", two, "00000104", "255"},
         0,
         [](const parsed_request& r) {
             const multiport_args& m = r.multiport;
             EXPECT_EQ(r.command, CMD_MULTIPORT_ZEQGET);
             EXPECT_EQ(r.debug, 1);
             // ASSERT_EQ returns from this lambda only, so the entries below are skipped when the
             // count is wrong, while the table loop goes on.
             ASSERT_EQ(m.port_count, 2u);
             EXPECT_STREQ(m.port[0].name, "u1");
             EXPECT_STREQ(m.port[1].name, "i28-0");
             EXPECT_EQ(m.port[0].devIdx, 0x0001u);
             // 0x1000 marks I2C, the adapter 0 is the next hex digit, and 28 is read as hex.
             EXPECT_EQ(m.port[1].devIdx, 0x1028u);
             EXPECT_EQ(m.port[1].transport, TRANSPORT_I2C);
             EXPECT_EQ(m.dest[0].subsystem_id, 10);
             EXPECT_EQ(m.dest[1].subsystem_id, 20);
             // The leaf address is read as hex and the size as decimal, so 255 stays 255.
             EXPECT_EQ(m.leaf_address, 0x00000104u);
             EXPECT_EQ(m.size, 255);
         },
         ""},
        {{"u1,u2,u3,u4", "MULTIPORT-ZEQGET", two + "," + two, "00000104", "8", "ignored"},
         0,
         [](const parsed_request& r) {
             ASSERT_EQ(r.multiport.port_count, 4u);
             EXPECT_EQ(r.multiport.port[3].devIdx, 4u);
             // The list is ADDR_10, ADDR_20, ADDR_10, ADDR_20, so entry 3 carries 20. Repeated
             // addresses are accepted.
             EXPECT_EQ(r.multiport.dest[3].subsystem_id, 20);
             EXPECT_EQ(r.multiport.size, 8);
         },
         ""},
        {{long_port, "MULTIPORT-ZEQGET", ADDR_10, "00000104", "8"}, 2, nullptr, ""},  // decimal part too long
        {{"u1,i28-0", "MULTIPORT-ZEQGET", two, "00000104"},
         2, nullptr, "Error parsing arguments. Insufficient arguments count: expected 5, actual 4\n"},
        {{"MULTIPORT-ZEQGET"}, 2, nullptr,
         "Error parsing arguments. Insufficient arguments count: expected 5, actual 2\n"},
        {{"u1,i28-0", "MULTIPORT-ZEQGET", ADDR_10, "00000104", "255"},
         2, nullptr,
         "Error parsing ZEQ addresses list " + ADDR_10 + ": expected count 2 items, actual count 1\n"},
        {{"u1,u2,u3,u4,u5", "MULTIPORT-ZEQGET", ADDR_10, "00000104", "255"},
         2, nullptr,
         "Found items count 4 is greater than output array capacity 4\n" +
             split_failed("u1,u2,u3,u4,u5", ",", 4, 48) + "Error parsing port list u1,u2,u3,u4,u5\n"},
        {{too_long_port, "MULTIPORT-ZEQGET", ADDR_10, "00000104", "255"},
         2, nullptr,
         "Found string length 49 cannot fit into array item 48 of bytes\n" + split_failed(too_long_port, ",", 4, 48) +
             "Error parsing port list " + too_long_port + "\n"},
        {{"u1,x2", "MULTIPORT-ZEQGET", two, "00000104", "255"}, 2, nullptr, ""},
        {{"u1,", "MULTIPORT-ZEQGET", two, "00000104", "255"}, 2, nullptr, ""},
        {{"u1", "MULTIPORT-ZEQGET", long_address, "00000104", "255"},
         2, nullptr,
         "Found string length 23 cannot fit into array item 23 of bytes\n" + split_failed(long_address, ",", 4, 23) +
             "Error parsing ZEQ addresses list " + long_address + "\n"},
        {{"u1,u2,u3,u4", "MULTIPORT-ZEQGET", "a,b,c,d,e", "00000104", "255"},
         2, nullptr,
         "Found items count 4 is greater than output array capacity 4\n" + split_failed("a,b,c,d,e", ",", 4, 23) +
             "Error parsing ZEQ addresses list a,b,c,d,e\n"},
        {{"u1", "MULTIPORT-ZEQGET", "00 00 00 00", "00000104", "255"},
         2, nullptr,
         "Found items count 3 is greater than output array capacity 3\n" + split_failed("00 00 00 00", " ", 3, 23) +
             "Error parsing ZEQ addresses list: item 1 '00 00 00 00' is invalid\n"},
        {{"u1,u2", "MULTIPORT-ZEQGET", ADDR_10 + ",000000000000 0000", "00000104", "255"},
         2, nullptr, "Insufficient arguments for destination address. Required 3, but got 2\r\n"},
        {{"u1", "MULTIPORT-ZEQGET", "000000000000 0000 00A", "00000104", "255"}, 2, nullptr, EVEN_MESSAGE},
        {{"u1", "MULTIPORT-ZEQGET", "0000000000 0000 000A", "00000104", "255"}, 2, nullptr, ""},
        {{"u1", "MULTIPORT-ZEQGET", ADDR_10, "0104", "255"},
         2, nullptr, "Failed to parse '0104' as leaf address. Expected 8-digit hex value\n"},
    };
    for (const multiport_case& c : cases) {
        // On rows without leading options, words[2] is the address list. The row with a single
        // word has no such index and falls back to words[0].
        SCOPED_TRACE(c.words.size() > 2 ? c.words[2] : c.words[0]);
        auto o = parse_words(c.words);
        EXPECT_EQ(o->status, c.status);
        EXPECT_EQ(o->out, c.printed);
        // nullptr leaves the std::function empty, and calling an empty one throws.
        if (c.fields) c.fields(*o->request);
    }
}

// The port names are copies: they stay valid after the argument word is gone.
TEST(MultiportArguments, PortNamesAreCopies) {
    // Declared outside the block so that it outlives words and argv, which are gone when the names
    // are read.
    auto request = std::make_unique<parsed_request>();
    {
        std::vector<std::string> words = {"kestrum", "u7,i30", "MULTIPORT-ZEQGET", ADDR_10 + "," + ADDR_20,
                                          "00000104", "4"};
        std::vector<const char*> argv;
        // These pointers refer to the strings in words, so words must not grow from here on.
        for (const std::string& w : words) argv.push_back(w.c_str());
        ASSERT_EQ(parse_command_line(COMMAND_ROWS, static_cast<int>(argv.size()), argv.data(), *request), 0);
        // Overwriting the text makes the test dependable: a request that kept a pointer could
        // otherwise pass by reading freed memory that still held the old name.
        words[1].assign(words[1].size(), 'X');
    }
    EXPECT_STREQ(request->multiport.port[0].name, "u7");
    EXPECT_STREQ(request->multiport.port[1].name, "i30");
}

}  // namespace
