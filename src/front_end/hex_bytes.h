#pragma once

#include <cstddef>
#include <cstdint>

// Reads a hexadecimal byte string, two characters per byte, first pair first.
// Refused (2): a word of odd length (after printing "Data string must contain
// even number of symbols\n"), more bytes than `capacity`, or a pair whose first
// character is not a hexadecimal digit. A pair whose second character is not a
// hexadecimal digit gives the value of its first digit. Signs, blanks and "0x"
// are not digits. An empty word gives 0 bytes. `count` is set only on success;
// on a refusal `bytes` may hold the pairs read so far.
[[nodiscard]] int read_hex_bytes(const char* word, size_t capacity, uint8_t* bytes, size_t& count);
