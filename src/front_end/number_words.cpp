/*
 * Both readers turn a word into a number without reporting failure: the decimal one clamps, the
 * bank one wraps to 8 bits.
 */
#include "front_end/number_words.h"

#include <cctype>

int32_t read_decimal_i32(const char* word) {
    const char* p = word;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate as a magnitude; stop growing once it passes the range.
    constexpr int64_t LIMIT = int64_t{INT32_MAX} + 1;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Growth stops above 2147483648, so magnitude peaks at 21474836489, well inside int64_t,
        // while the loop still walks the remaining digits.
        if (magnitude <= LIMIT) magnitude = magnitude * 10 + (*p - '0');
    }
    if (negative) {
        return magnitude >= LIMIT ? INT32_MIN : static_cast<int32_t>(-magnitude);
    }
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

uint8_t read_bank_number(const char* word) {
    const char* p = word;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    unsigned value = 0;
    for (; isxdigit(static_cast<unsigned char>(*p)); ++p) {
        unsigned digit = isdigit(static_cast<unsigned char>(*p))
                             ? static_cast<unsigned>(*p - '0')
                             : static_cast<unsigned>(tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
        // Masking at each step keeps the last two hex digits: 103 runs 1, 16, 259, and 259 & 0xFF
        // is 3.
        value = (value * 16 + digit) & 0xFF;
    }
    return static_cast<uint8_t>(value);
}
