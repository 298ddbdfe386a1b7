#include "text_words.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace mkimage {

std::vector<std::string> line_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == '#') {
            break;
        }
        if (isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

bool read_number(const std::string& word, uint64_t max, uint64_t& out) {
    if (word.empty() || !isdigit(static_cast<unsigned char>(word[0]))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long value = strtoull(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value > max) {
        return false;
    }
    out = value;
    return true;
}

bool is_hex_digits(const std::string& word, size_t count) {
    if (word.size() != count) {
        return false;
    }
    for (char c : word) {
        if (!isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool read_hex_bytes(const std::string& word, std::vector<uint8_t>& out) {
    if (word.empty() || word.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < word.size(); i += 2) {
        if (!isxdigit(static_cast<unsigned char>(word[i])) || !isxdigit(static_cast<unsigned char>(word[i + 1]))) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(strtoul(word.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

}  // namespace mkimage
