// Hexadecimal byte strings as scenario files and transcripts write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum_sim {

// Reads pairs of hex digits, first pair first; spaces between pairs are allowed.
// Returns 0, or 2 for an odd digit count or a character that is not a hex digit.
[[nodiscard]] int parse_hex(std::string_view text, std::vector<uint8_t>& out);

// Upper-case hex, two digits per byte, no separators.
std::string to_hex(const uint8_t* bytes, size_t count);

}  // namespace kestrum_sim
