// Text copied into a fixed field: cut to fit, always NUL-terminated.
#pragma once

#include <cstddef>
#include <cstring>

// Copies text (null: empty) into field[capacity], cut to capacity - 1 bytes.
inline void copy_cut_text(char* field, size_t capacity, const char* text) {
    if (capacity == 0) {
        return;
    }
    const size_t length = text != nullptr ? strnlen(text, capacity - 1) : 0;
    if (length > 0) {
        memcpy(field, text, length);
    }
    field[length] = '\0';
}

template <size_t N>
void copy_cut_text(char (&field)[N], const char* text) {
    copy_cut_text(field, N, text);
}
