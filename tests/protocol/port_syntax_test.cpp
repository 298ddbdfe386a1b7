// The parts of a port word, as the command line and the transports read them.
#include "protocol/port_syntax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/zeq_types.h"

namespace {

// What a split should yield before any judgement of ranges. The same characters are read twice, as
// a decimal number and as a hexadecimal address of at most two digits: "u12x" gives number 12 and
// address 0x12.
struct split_case {
    const char* word;
    int32_t transport;
    bool automatic;
    uint32_t number;
    size_t number_digits;
    uint32_t address;
    size_t address_digits;
    bool adapter_given;
    uint32_t adapter;
    size_t adapter_length;
    bool mac_given;
};

// The place of the '-' decides what follows it. As the third character it introduces a MAC, as in
// "e3-0212345678AB"; as the fourth it introduces an adapter, as in "i28-1", and then the same
// twelve characters are read as adapter text. An unknown letter gives transport -1, yet the
// remaining parts are still filled in.
TEST(SplitPortWord, Rows) {
    const split_case cases[] = {
        {"u4", TRANSPORT_UART, false, 4, 1, 4, 1, false, 0, 0, false},
        {"u12x", TRANSPORT_UART, false, 12, 2, 0x12, 2, false, 0, 0, false},
        {"u123456789", TRANSPORT_UART, false, 123456789, 9, 0x12, 2, false, 0, 0, false},
        {"ua", TRANSPORT_UART, true, 0, 0, 0xA, 1, false, 0, 0, false},
        {"i28-1", TRANSPORT_I2C, false, 28, 2, 0x28, 2, true, 1, 1, false},
        {"i5-1", TRANSPORT_I2C, false, 5, 1, 0x5, 1, false, 0, 0, false},  // the '-' must be the fourth character
        {"i28-", TRANSPORT_I2C, false, 28, 2, 0x28, 2, true, 0, 0, false},
        {"izz", TRANSPORT_I2C, false, 0, 0, 0, 0, false, 0, 0, false},
        {"e3-0212345678AB", TRANSPORT_ETHERNET, false, 3, 1, 0x3, 1, false, 0, 0, true},
        {"e12-0212345678AB", TRANSPORT_ETHERNET, false, 12, 2, 0x12, 2, true, 21234567, 12, false},  // the value of the first 9 digits,
        {"U4", -1, false, 4, 1, 4, 1, false, 0, 0, false},  // the letter is compared as written
        {"", -1, false, 0, 0, 0, 0, false, 0, 0, false},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.word);
        port_word_parts parts{};
        split_port_word(c.word, parts);
        EXPECT_EQ(parts.transport, c.transport);
        EXPECT_EQ(parts.automatic, c.automatic);
        EXPECT_EQ(parts.number.value, c.number);
        EXPECT_EQ(parts.number.digits, c.number_digits);
        EXPECT_EQ(parts.address_digits, c.address_digits);
        // Without hexadecimal digits there is no address to speak of, so the row's 0 is only a
        // filler and is not compared.
        if (c.address_digits > 0) {
            EXPECT_EQ(parts.address, c.address);
        }
        EXPECT_EQ(parts.adapter_given, c.adapter_given);
        // A given adapter may still be empty: "i28-" counts as given with text length 0. The
        // length covers the whole text after the '-', not just its digits.
        if (c.adapter_given) {
            EXPECT_EQ(parts.adapter.value, c.adapter);
            EXPECT_EQ(parts.adapter.text_length, c.adapter_length);
        }
        EXPECT_EQ(parts.mac_given, c.mac_given);
    }
}

// Reading stops at "zz": the four pairs before it are kept, the AB after it is not picked up, and
// the last two bytes are zero. The MAC still counts as given, so that flag alone does not mean six
// good pairs.
TEST(SplitPortWord, MacPairsUpToTheFirstBadOne) {
    port_word_parts parts{};
    split_port_word("e3-02123456zzAB", parts);
    ASSERT_TRUE(parts.mac_given);
    const uint8_t expected[6] = {0x02, 0x12, 0x34, 0x56, 0, 0};
    EXPECT_EQ(0, memcmp(parts.mac, expected, sizeof expected));
}

}  // namespace

namespace {

// The fields expected for a whole word. Which field takes the number depends on the transport:
// decimal into address for UART, hexadecimal into address for I2C, and decimal into adapter for
// Ethernet, whose address stays 0.
struct verdict_case {
    const char* word;
    port_word_verdict verdict;
    uint32_t transport;
    uint32_t address;
    uint32_t adapter;
    uint8_t automatic;
};

// The one rule: the command line refuses only malformed words, a transport
// opens only openable ones.
TEST(ReadPortWordFields, Rows) {
    const verdict_case cases[] = {
        {"u4", PORT_WORD_OPENABLE, TRANSPORT_UART, 4, 0, 0},
        {"u12x", PORT_WORD_OPENABLE, TRANSPORT_UART, 12, 0, 0},
        {"ux", PORT_WORD_OPENABLE, TRANSPORT_UART, 0, 0, 0},
        {"u255", PORT_WORD_OPENABLE, TRANSPORT_UART, 255, 0, 0},
        {"u256", PORT_WORD_OUT_OF_RANGE, TRANSPORT_UART, 256, 0, 0},
        {"u300", PORT_WORD_OUT_OF_RANGE, TRANSPORT_UART, 300, 0, 0},
        {"u12345678", PORT_WORD_OUT_OF_RANGE, TRANSPORT_UART, 12345678, 0, 0},
        {"u123456789", PORT_WORD_MALFORMED, 0, 0, 0, 0},
        {"u4xxxxxxxx", PORT_WORD_MALFORMED, 0, 0, 0, 0},  // more than 8 characters after the letter
        {"ua", PORT_WORD_OPENABLE, TRANSPORT_UART, 0, 0, 1},  // opened as u0 by the commands that open it
        {"i28", PORT_WORD_OPENABLE, TRANSPORT_I2C, 0x28, 0, 0},
        {"i28-1", PORT_WORD_OPENABLE, TRANSPORT_I2C, 0x28, 1, 0},
        {"i28-17", PORT_WORD_OPENABLE, TRANSPORT_I2C, 0x28, 17, 0},
        {"i28-256", PORT_WORD_OUT_OF_RANGE, TRANSPORT_I2C, 0x28, 256, 0},
        {"i28-", PORT_WORD_MALFORMED, 0, 0, 0, 0},
        {"i28-123456789", PORT_WORD_MALFORMED, 0, 0, 0, 0},
        {"izz", PORT_WORD_OUT_OF_RANGE, TRANSPORT_I2C, 0, 0, 0},
        {"ia", PORT_WORD_OPENABLE, TRANSPORT_I2C, 0x0A, 0, 1},
        {"e0", PORT_WORD_OPENABLE, TRANSPORT_ETHERNET, 0, 0, 0},
        {"e16", PORT_WORD_OPENABLE, TRANSPORT_ETHERNET, 0, 16, 0},
        {"e256", PORT_WORD_OUT_OF_RANGE, TRANSPORT_ETHERNET, 0, 256, 0},
        {"ea", PORT_WORD_OPENABLE, TRANSPORT_ETHERNET, 0, 0, 1},
        {"u", PORT_WORD_MALFORMED, 0, 0, 0, 0},
        {"", PORT_WORD_MALFORMED, 0, 0, 0, 0},
        {"x4", PORT_WORD_MALFORMED, 0, 0, 0, 0},
        {"U4", PORT_WORD_MALFORMED, 0, 0, 0, 0},
    };
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.word);
        port_word_fields fields{};
        EXPECT_EQ(read_port_word_fields(c.word, fields), c.verdict);
        // The field values in malformed rows are placeholders, so only the verdict counts for
        // them.
        if (c.verdict == PORT_WORD_MALFORMED) {
            continue;
        }
        EXPECT_EQ(fields.transport, c.transport);
        EXPECT_EQ(fields.address, c.address);
        EXPECT_EQ(fields.adapter, c.adapter);
        EXPECT_EQ(fields.automatic, c.automatic);
    }
}

// The MAC can follow the automatic form as well as a number, and both flags are then set. This
// word runs well past eight characters after its letter and is still openable, so the limit that
// refuses "u4xxxxxxxx" does not apply to the MAC text.
TEST(ReadPortWordFields, DestinationMac) {
    port_word_fields fields{};
    ASSERT_EQ(read_port_word_fields("ea-0212345678AB", fields), PORT_WORD_OPENABLE);
    const uint8_t expected[6] = {0x02, 0x12, 0x34, 0x56, 0x78, 0xAB};
    EXPECT_EQ(fields.dest_mac_given, 1);
    EXPECT_EQ(0, memcmp(fields.dest_mac, expected, sizeof expected));
    EXPECT_EQ(fields.automatic, 1);
}

// A stream URL and its parts. The host is expected without the brackets of an IPv6 address, and
// the port is 32 bits wide so that one too large, such as 65536, can be reported unchanged.
struct url_case {
    const char* word;
    port_word_verdict verdict;
    stream_kind kind;
    const char* host;
    uint32_t port;
};

// Ports 1 to 65535 are openable. 0 and anything larger are out of range with host and port still
// filled in, whereas a missing or non-numeric port is malformed. An IPv6 host needs both brackets,
// since otherwise its colons could not be told from the one before the port.
TEST(ReadPortWordFields, Urls) {
    const url_case cases[] = {
        {"rfc2217://127.0.0.1:4000", PORT_WORD_OPENABLE, STREAM_RFC2217, "127.0.0.1", 4000},
        {"socket://lab-rack3.example:2002", PORT_WORD_OPENABLE, STREAM_TCP, "lab-rack3.example", 2002},
        {"rfc2217://[::1]:65535", PORT_WORD_OPENABLE, STREAM_RFC2217, "::1", 65535},
        {"socket://[fe80::1:2]:1", PORT_WORD_OPENABLE, STREAM_TCP, "fe80::1:2", 1},
        {"socket://host_1:0", PORT_WORD_OUT_OF_RANGE, STREAM_TCP, "host_1", 0},
        {"socket://host:65536", PORT_WORD_OUT_OF_RANGE, STREAM_TCP, "host", 65536},
        {"socket://host:123456", PORT_WORD_OUT_OF_RANGE, STREAM_TCP, "host", 123456},
        {"socket://host", PORT_WORD_MALFORMED, STREAM_TCP, "", 0},
        {"socket://host:", PORT_WORD_MALFORMED, STREAM_TCP, "", 0},
        {"socket://:4000", PORT_WORD_MALFORMED, STREAM_TCP, "", 0},
        {"socket://host:40x", PORT_WORD_MALFORMED, STREAM_TCP, "", 0},
        {"socket://ho st:4000", PORT_WORD_MALFORMED, STREAM_TCP, "", 0},
        {"socket://host:4000/x", PORT_WORD_MALFORMED, STREAM_TCP, "", 0},
        {"rfc2217://[::1:4000", PORT_WORD_MALFORMED, STREAM_RFC2217, "", 0},
        {"rfc2217://::1:4000", PORT_WORD_MALFORMED, STREAM_RFC2217, "", 0},
        {"RFC2217://host:4000", PORT_WORD_MALFORMED, STREAM_SERIAL, "", 0},  // the scheme as written
        {"telnet://host:4000", PORT_WORD_MALFORMED, STREAM_SERIAL, "", 0},
    };
    for (const url_case& c : cases) {
        port_word_fields fields{};
        EXPECT_EQ(c.verdict, read_port_word_fields(c.word, fields)) << c.word;
        // Kind, host and port in malformed rows are not compared, so they promise nothing about
        // what the fields hold after a refusal.
        if (c.verdict == PORT_WORD_MALFORMED) continue;
        // A URL is reported as the UART transport; stream.kind is what separates it from a local
        // serial word.
        EXPECT_EQ(static_cast<uint32_t>(TRANSPORT_UART), fields.transport) << c.word;
        EXPECT_EQ(c.kind, fields.stream.kind) << c.word;
        EXPECT_STREQ(c.host, fields.stream.host) << c.word;
        EXPECT_EQ(c.port, fields.stream.port) << c.word;
        // The key is nonzero and fits in 15 bits, for out-of-range ports too. Zero is left to
        // words without a stream, as "u4" shows below.
        EXPECT_NE(0u, fields.stream_key) << c.word;
        EXPECT_LE(fields.stream_key, 0x7FFFu) << c.word;
    }
    // A host name of 255 characters fits; one of 256 does not.
    const std::string longest = "socket://" + std::string(255, 'a') + ":1";
    port_word_fields fields{};
    EXPECT_EQ(PORT_WORD_OPENABLE, read_port_word_fields(longest.c_str(), fields));
    const std::string too_long = "socket://" + std::string(256, 'a') + ":1";
    EXPECT_EQ(PORT_WORD_MALFORMED, read_port_word_fields(too_long.c_str(), fields));
    // The serial words carry no stream.
    EXPECT_EQ(PORT_WORD_OPENABLE, read_port_word_fields("u4", fields));
    // The same fields object held a socket URL earlier in this test, so reading "u4" must also
    // leave no stream kind or key behind from it.
    EXPECT_EQ(STREAM_SERIAL, fields.stream.kind);
    EXPECT_EQ(0u, fields.stream_key);
}

// The two words differ only in the last digit of the port, so the key has to depend on the port
// and not just on the scheme and host.
TEST(ReadPortWordFields, TwoUrlsAreTwoPorts) {
    port_word_fields a{}, b{};
    ASSERT_EQ(PORT_WORD_OPENABLE, read_port_word_fields("rfc2217://127.0.0.1:4000", a));
    ASSERT_EQ(PORT_WORD_OPENABLE, read_port_word_fields("rfc2217://127.0.0.1:4001", b));
    EXPECT_NE(a.stream_key, b.stream_key);
}

}  // namespace
