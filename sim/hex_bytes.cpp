/*
 * Converts hex text to bytes and back; the parser holds the first digit of a pair until the second
 * arrives.
 */
#include "hex_bytes.h"

namespace kestrum_sim {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int parse_hex(std::string_view text, std::vector<uint8_t>& out) {
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        // "1A 2B" passes, but in "1 A" the space comes inside a pair and is refused.
        if (c == ' ' && high < 0) continue;
        int v = digit_value(c);
        if (v < 0) return 2;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) return 2;
    // Assigned only on success, so a failed parse leaves the caller's bytes alone.
    out = std::move(bytes);
    return 0;
}

std::string to_hex(const uint8_t* bytes, size_t count) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace kestrum_sim
