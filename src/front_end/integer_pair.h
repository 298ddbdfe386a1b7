#pragma once

#include <cstdint>

// Reads "<address>-<size>": two items of at most 29 characters split at "-",
// each converted whole in the base its prefix selects ("0x" hexadecimal, a
// leading "0" octal, else decimal) and within the signed 32-bit range; an empty
// item is 0. On a refusal prints the splitter's messages, if any, then "Error
// parsing integer pair '<text>'. ..." and returns 2; outputs are then unchanged.
[[nodiscard]] int read_integer_pair(const char* text, int32_t& first, int32_t& second);
