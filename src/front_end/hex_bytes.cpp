/*
 * Converts pairs of hexadecimal characters to bytes after checking the word's length, so an odd or
 * oversized word leaves the output untouched.
 */
#include "front_end/hex_bytes.h"

#include <cstring>

#include "common/bytes.h"
#include "common/console.h"

int read_hex_bytes(const char* word, size_t capacity, uint8_t* bytes, size_t& count) {
    size_t length = strlen(word);
    if (length % 2 != 0) {
        console_printf("Data string must contain even number of symbols\n");
        return 2;
    }
    size_t pairs = length / 2;
    if (pairs > capacity) {
        return 2;
    }
    for (size_t i = 0; i < pairs; ++i) {
        int high = hex_digit_value(word[2 * i]);
        if (high < 0) {
            return 2;
        }
        int low = hex_digit_value(word[2 * i + 1]);
        // "3F" gives 3 * 16 + 15 = 63, while "4G" gives 4, as only its first character is a digit.
        bytes[i] = static_cast<uint8_t>(low < 0 ? high : high * 16 + low);
    }
    count = pairs;
    return 0;
}
