// Test helpers: frames written as hexadecimal text, spaces allowed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Spaces are dropped before the digits are paired, so they may stand anywhere: "1 BA F" gives 1B
// AF. A pair such as "ZZ" makes std::stoul throw std::invalid_argument.
inline std::vector<uint8_t> hex_bytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// High nibble first, in capitals and without separators: bytes 1B 05 give "1B05".
inline std::string hex_text(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
