// Byte and hex helpers every layer shares: hexadecimal digits and the
// big- and little-endian put/get of 16- and 32-bit words. Callers check that
// the bytes they touch lie inside their buffer.
#pragma once

#include <cstdint>

// The digits of upper-case hexadecimal, indexed by value.
inline constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The value of one hexadecimal digit (either case), or -1.
[[nodiscard]] constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr void put_be16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

constexpr void put_be32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

constexpr void put_le16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

constexpr void put_le32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

[[nodiscard]] constexpr uint16_t get_be16(const uint8_t* at) {
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

[[nodiscard]] constexpr uint32_t get_be32(const uint8_t* at) {
    return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
           (static_cast<uint32_t>(at[2]) << 8) | at[3];
}

[[nodiscard]] constexpr uint16_t get_le16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

[[nodiscard]] constexpr uint32_t get_le32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

static_assert(hex_digit_value('f') == 15 && hex_digit_value('A') == 10 && hex_digit_value('g') == -1);
