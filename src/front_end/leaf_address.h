#pragma once

#include <cstdint>

// Reads an 8-digit hexadecimal leaf address, first pair most significant
// ("00010300" is 0x00010300). On a refusal prints "Failed to parse '<word>' as
// leaf address. Expected 8-digit hex value\n" (after the even-length message
// for a word of odd length) and returns 2; `address` is then unchanged.
[[nodiscard]] int read_leaf_address(const char* word, uint32_t& address);
