// Small readers shared by the description and leaf list files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkimage {

// The words of a line up to a '#', split at blanks.
std::vector<std::string> line_words(const std::string& line);

// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> text_lines(const std::string& text);

// Calls take(line_number, words, error) for every line that holds words,
// numbered from 1; at the first that returns false, error gets "line N: "
// in front and the walk stops with false.
template <typename Take>
[[nodiscard]] bool each_line_words(const std::string& text, std::string& error, Take take) {
    const std::vector<std::string> lines = text_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> words = line_words(lines[i]);
        if (!words.empty() && !take(static_cast<int>(i + 1), words, error)) {
            error = "line " + std::to_string(i + 1) + ": " + error;
            return false;
        }
    }
    return true;
}

// Exactly count hexadecimal digits.
[[nodiscard]] bool is_hex_digits(const std::string& word, size_t count);

// A number as C writes it (0x... hex, 0... octal, else decimal) up to max.
[[nodiscard]] bool read_number(const std::string& word, uint64_t max, uint64_t& out);

// Hexadecimal digits, two a byte.
[[nodiscard]] bool read_hex_bytes(const std::string& word, std::vector<uint8_t>& out);

}  // namespace mkimage
