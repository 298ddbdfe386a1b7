/*
 * Tests the small readers that turn one word into bytes, a leaf address, a decimal number or a
 * bank number. The byte and leaf address readers return a status and print messages, so their
 * tests capture the output and check what is left in the result after a failure. The two number
 * readers return a plain value for whatever they are given, so their tables list what malformed
 * and oversized words become.
 */
#include "front_end/hex_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_end/leaf_address.h"
#include "front_end/number_words.h"
#include "parse_helpers.h"

namespace {

// One word with the room offered for it, counted in bytes and not in characters.
struct hex_case {
    const char* word;
    size_t capacity;
    int status;
    std::vector<uint8_t> bytes;  // expected on success
    const char* printed;
};

TEST(ReadHexBytes, Table) {
    const hex_case cases[] = {
        {"", 4, 0, {}, ""},
        {"AABBCCDDEEFF", 6, 0, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, ""},
        {"aabbccddeeff", 6, 0, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, ""},
        {"0025", 4068, 0, {0x00, 0x25}, ""},
        // A pair whose second character is no digit gives its first digit.
        {"5z", 1, 0, {0x05}, ""},
        {"0x", 1, 0, {0x00}, ""},
        {"ABC", 4, 2, {}, EVEN_MESSAGE},
        {"A", 4, 2, {}, EVEN_MESSAGE},
        // More pairs than room: refused before any byte is read, no message.
        {"0011223344", 4, 2, {}, ""},
        // A pair that does not begin with a hex digit; signs and blanks are no digits.
        {"00zz", 4, 2, {}, ""},
        {"+5", 4, 2, {}, ""},
        {"-5", 4, 2, {}, ""},
        {" 5", 4, 2, {}, ""},
        {"x0", 4, 2, {}, ""},
    };
    for (const hex_case& c : cases) {
        SCOPED_TRACE(c.word);
        // The 0025 row offers a capacity of 4068, far more than this array holds, and fits only
        // because the word decodes to two bytes. A new row that succeeds must decode to at most
        // 16.
        uint8_t bytes[16] = {};
        // A value that no row produces, so a count written on a failing path would be noticed.
        size_t count = 999;
        int status = -1;
        std::string printed = capture_stdout([&] { status = read_hex_bytes(c.word, c.capacity, bytes, count); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(printed, c.printed);
        if (c.status == 0) {
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + count), c.bytes);
        } else {
            EXPECT_EQ(count, 999u) << "count is set only on success";
        }
    }
}

// Three pairs are offered with room for two. The array is larger than the stated capacity, and its
// last two bytes keep their 0x11 only if nothing is written beyond the limit.
TEST(ReadHexBytes, NeverWritesPastCapacity) {
    uint8_t bytes[4] = {0x11, 0x11, 0x11, 0x11};
    size_t count = 0;
    std::string printed = capture_stdout([&] { EXPECT_EQ(read_hex_bytes("AABBCC", 2, bytes, count), 2); });
    EXPECT_EQ(bytes[2], 0x11);
    EXPECT_EQ(bytes[3], 0x11);
}

// The address is compared for refused words too, where it is expected to be 0.
struct leaf_case {
    const char* word;
    int status;
    uint32_t address;
    std::string printed;
};

// A leaf address is exactly eight digits. Shorter, longer, empty and non-hex words all end in the
// leaf message, and 11007, with its odd length, prints EVEN_MESSAGE before it.
TEST(ReadLeafAddress, Table) {
    const std::string failed = "as leaf address. Expected 8-digit hex value\n";
    const leaf_case cases[] = {
        {"00010300", 0, 0x00010300, ""},
        {"0a0b0c0d", 0, 0x0A0B0C0D, ""},
        {"FFFFFFFF", 0, 0xFFFFFFFF, ""},
        {"0104", 2, 0, "Failed to parse '0104' " + failed},
        {"0001100700", 2, 0, "Failed to parse '0001100700' " + failed},
        {"11007", 2, 0, std::string(EVEN_MESSAGE) + "Failed to parse '11007' " + failed},
        {"0001g007", 2, 0, "Failed to parse '0001g007' " + failed},
        {"", 2, 0, "Failed to parse '' " + failed},
    };
    for (const leaf_case& c : cases) {
        SCOPED_TRACE(c.word);
        // Starts at 0, so the refused rows also show that no partly read address is left behind.
        uint32_t address = 0;
        int status = -1;
        std::string printed = capture_stdout([&] { status = read_leaf_address(c.word, address); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(address, c.address);
    }
}

// Leading blanks and a sign are accepted, reading stops at the first character that is no digit,
// and a word without digits gives 0. Values outside the 32-bit range stop at its ends: 2147483648
// becomes INT32_MAX instead of wrapping to a negative number.
TEST(ReadDecimal, Table) {
    const struct {
        const char* word;
        int32_t value;
    } cases[] = {
        {"255", 255},           {"-5", -5},          {"+7", 7},
        {"  42", 42},           {"abc", 0},          {"", 0},
        {"12abc", 12},          {"2147483647", 2147483647}, {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},         {"-2147483648", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},        {"0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_decimal_i32(c.word), c.value) << c.word;
    }
}

// The word is hex with or without 0x, and only the low byte is kept: 0x103 is 259, which leaves 3.
// Reading stops at the first bad character, so 1fz gives 0x1F, and an unreadable word gives 0, the
// same as a typed bank 0.
TEST(ReadBankNumber, Table) {
    const struct {
        const char* word;
        uint8_t bank;
    } cases[] = {
        {"3", 3}, {"0xFF", 0xFF}, {"FF", 0xFF}, {"0x103", 3}, {"0X0a", 10}, {"", 0}, {"zz", 0}, {"1fz", 0x1F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_bank_number(c.word), c.bank) << c.word;
    }
}

}  // namespace
