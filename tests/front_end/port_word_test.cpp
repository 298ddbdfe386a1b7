/*
 * Checks two readers of command line words: read_port_word fills a port_arg from one word, and
 * read_dest_address builds a destination address from three hex words. Each has a table and a loop
 * that captures what the call prints. Port words must print nothing even when refused, while some
 * address failures print a reason.
 */
#include "front_end/port_word.h"

#include <gtest/gtest.h>

#include <string>

#include "front_end/dest_address.h"
#include "parse_helpers.h"

namespace {

// One port word and the fields it should give. On rows with status 2 only the status and the empty
// output are checked.
struct port_case {
    const char* word;
    int status;
    uint32_t devIdx;
    int32_t transport;
    uint8_t auto_detect;
};

TEST(ReadPortWord, Table) {
    // A UART index keeps the low 8 bits of the decimal number: 260 is 0x104 and gives 4. An I2C
    // index is 0x1000 + adapter * 0x100 + the hex address, with the adapter cut to 4 bits: for
    // i28-17, 17 & 15 = 1, giving 0x1128. An "a" after the letter sets auto_detect instead.
    const port_case cases[] = {
        {"u4", 0, 0x0004, TRANSPORT_UART, 0},
        {"u12", 0, 0x000C, TRANSPORT_UART, 0},
        {"u260", 0, 0x0004, TRANSPORT_UART, 0},  // kept in 8 bits
        {"u12345678", 0, 12345678 & 0xFF, TRANSPORT_UART, 0},
        {"u123456789", 2, 0, 0, 0},  // decimal part longer than 8 characters
        {"ux", 0, 0, TRANSPORT_UART, 0},
        {"ua", 0, 0, TRANSPORT_UART, 1},
        {"i28", 0, 0x1028, TRANSPORT_I2C, 0},
        {"i28-1", 0, 0x1128, TRANSPORT_I2C, 0},
        {"i28-0", 0, 0x1028, TRANSPORT_I2C, 0},
        {"i28-17", 0, 0x1128, TRANSPORT_I2C, 0},  // adapter kept in 4 bits
        {"i7F-15", 0, 0x1F7F, TRANSPORT_I2C, 0},
        {"i28-", 2, 0, 0, 0},
        {"i28-123456789", 2, 0, 0, 0},
        {"i28-12345678", 0, 0x1000 + (12345678 & 0x0F) * 256 + 0x28, TRANSPORT_I2C, 0},
        {"i5", 0, 0x1005, TRANSPORT_I2C, 0},
        {"i5-1", 0, 0x1005, TRANSPORT_I2C, 0},  // the "-" must be the fourth character
        {"i123", 0, 0x1012, TRANSPORT_I2C, 0},  // at most two address digits
        {"ia", 0, 0, TRANSPORT_I2C, 1},
        {"e0", 0, 0, TRANSPORT_ETHERNET, 0},
        {"e0-020000000A01", 0, 0, TRANSPORT_ETHERNET, 0},
        {"ea", 0, 0, TRANSPORT_ETHERNET, 1},
        {"ea-020000000A01", 0, 0, TRANSPORT_ETHERNET, 1},
        {"u", 2, 0, 0, 0},
        {"", 2, 0, 0, 0},
        {"x4", 2, 0, 0, 0},
        {"U4", 2, 0, 0, 0},  // the letter is compared as written
        {"/debug", 2, 0, 0, 0},
    };
    for (const port_case& c : cases) {
        SCOPED_TRACE(c.word);
        port_arg port{};
        int status = -1;
        std::string printed = capture_stdout([&] { status = read_port_word(c.word, port); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(printed, "");
        if (c.status == 0) {
            // The name keeps the whole word, including what the index loses: u260 keeps its name
            // although its index is 4.
            EXPECT_STREQ(port.name, c.word);
            EXPECT_EQ(port.devIdx, c.devIdx);
            EXPECT_EQ(port.transport, c.transport);
            EXPECT_EQ(port.auto_detect, c.auto_detect);
        }
    }
}

struct dest_case {
    std::vector<const char*> words;
    int status;
    dest_address dest;
    std::string printed;
};

TEST(ReadDestAddress, Table) {
    // No successful row expects these values, so a write to any field would show.
    const dest_address untouched{.mac = {9, 9, 9, 9, 9, 9}, .tpg = {9, 9}, .subsystem_id = 0x9999};
    // The words must decode to 6, 2 and 2 bytes, and a fourth word is ignored. The id is read high
    // byte first, so 000A gives 10.
    const dest_case cases[] = {
        {{"000000000000", "0000", "FFFF"}, 0, {.mac = {}, .tpg = {}, .subsystem_id = 0xFFFF}, ""},
        {{"020000000C03", "0102", "000A", "ignored"},
         0,
         {.mac = {0x02, 0, 0, 0, 0x0C, 0x03}, .tpg = {0x01, 0x02}, .subsystem_id = 10},
         ""},
        {{"000000000000", "0000"}, 2, untouched,
         "Insufficient arguments for destination address. Required 3, but got 2\r\n"},
        {{}, 2, untouched, "Insufficient arguments for destination address. Required 3, but got 0\r\n"},
        {{"0000000000", "0000", "FFFF"}, 2, {}, ""},    // MAC of 5 bytes
        {{"00000000000000", "0000", "FFFF"}, 2, {}, ""},  // MAC of 7 bytes
        {{"000000000000", "00", "FFFF"}, 2, {}, ""},
        {{"000000000000", "0000", "FF"}, 2, {}, ""},
        {{"000000000000", "0000", "FFFFFF"}, 2, {}, ""},
        {{"x", "0000", "FFFF"}, 2, {}, EVEN_MESSAGE},
        {{"0000", "0000", "FFF"}, 2, {}, EVEN_MESSAGE},  // every word is read before the lengths count
        {{"0000000000g0", "0000", "FFFF"}, 2, {}, ""},
    };
    for (const dest_case& c : cases) {
        // The row without words has no words[0] to name it by.
        SCOPED_TRACE(c.words.empty() ? "<none>" : c.words[0]);
        dest_address dest = untouched;
        int status = -1;
        std::string printed =
            capture_stdout([&] { status = read_dest_address(c.words.size(), c.words.data(), dest); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(printed, c.printed);
        // With fewer than three words the call must leave dest as it was, so it is compared there
        // too. For failures with three words the test makes no demand on dest.
        if (c.status == 0 || c.words.size() < 3) {
            EXPECT_EQ(0, memcmp(dest.mac, c.dest.mac, 6));
            EXPECT_EQ(0, memcmp(dest.tpg, c.dest.tpg, 2));
            EXPECT_EQ(dest.subsystem_id, c.dest.subsystem_id);
        }
    }
}

}  // namespace
