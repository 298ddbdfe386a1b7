#pragma once

#include <cstdint>

// Reads a signed decimal number: leading blanks, an optional sign, digits up
// to the first non-digit (the rest is ignored). No digits give 0; a number
// beyond the 32-bit range is clamped to the nearest limit.
[[nodiscard]] int32_t read_decimal_i32(const char* word);

// Reads a bank number: hexadecimal with an optional "0x"/"0X" prefix, up to the
// first non-hex character, kept in 8 bits ("0x103" is 3). No digits give 0.
[[nodiscard]] uint8_t read_bank_number(const char* word);
