#include "report/json_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void put(json_writer& w, const char* bytes, size_t count) {
    if (w.overflow || count > w.capacity - w.length) {
        w.overflow = true;
        return;
    }
    if (w.text != nullptr) {
        memcpy(w.text + w.length, bytes, count);
    }
    w.length += count;
}

void put_char(json_writer& w, char c) {
    put(w, &c, 1);
}

// The length of the valid UTF-8 sequence at text[0..left), or 0.
size_t utf8_sequence(const unsigned char* text, size_t left) {
    const unsigned char lead = text[0];
    size_t length = 0;
    uint32_t least = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    if (length > left) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (text[i] & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void put_escaped(json_writer& w, const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    put_char(w, '"');
    size_t i = 0;
    while (i < length && !w.overflow) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            switch (c) {
                case '"':
                    put(w, "\\\"", 2);
                    break;
                case '\\':
                    put(w, "\\\\", 2);
                    break;
                case '\n':
                    put(w, "\\n", 2);
                    break;
                case '\r':
                    put(w, "\\r", 2);
                    break;
                case '\t':
                    put(w, "\\t", 2);
                    break;
                default:
                    if (c < 0x20) {
                        char escape[8];
                        snprintf(escape, sizeof escape, "\\u%04X", c);
                        put(w, escape, 6);
                    } else {
                        put_char(w, static_cast<char>(c));
                    }
                    break;
            }
            ++i;
            continue;
        }
        const size_t sequence = utf8_sequence(bytes + i, length - i);
        if (sequence != 0) {
            put(w, text + i, sequence);
            i += sequence;
        } else {
            const char latin[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            put(w, latin, 2);
            ++i;
        }
    }
    put_char(w, '"');
}

// The comma before a value, and its key.
void begin_value(json_writer& w, const char* key) {
    if (w.depth > 0) {
        if (w.has_member[w.depth - 1]) {
            put_char(w, ',');
        }
        w.has_member[w.depth - 1] = true;
    }
    if (key != nullptr) {
        put_escaped(w, key, strlen(key));
        put_char(w, ':');
    }
}

void open_level(json_writer& w, const char* key, char bracket) {
    begin_value(w, key);
    put_char(w, bracket);
    if (w.depth >= JSON_MAX_DEPTH) {
        w.overflow = true;
        return;
    }
    w.has_member[w.depth++] = false;
}

void close_level(json_writer& w, char bracket) {
    if (w.depth > 0) {
        --w.depth;
    }
    put_char(w, bracket);
}

void put_number(json_writer& w, const char* key, const char* format, auto value) {
    begin_value(w, key);
    char digits[32];
    const int count = snprintf(digits, sizeof digits, format, value);
    put(w, digits, static_cast<size_t>(count));
}

}  // namespace

json_writer json_writer_over(char* text, size_t capacity) {
    return json_writer{.text = text, .capacity = capacity, .length = 0, .overflow = false, .depth = 0,
                       .has_member = {}};
}

json_writer json_counting_writer() {
    return json_writer_over(nullptr, SIZE_MAX);
}

void json_object_begin(json_writer& w, const char* key) {
    open_level(w, key, '{');
}

void json_object_end(json_writer& w) {
    close_level(w, '}');
}

void json_array_begin(json_writer& w, const char* key) {
    open_level(w, key, '[');
}

void json_array_end(json_writer& w) {
    close_level(w, ']');
}

void json_null(json_writer& w, const char* key) {
    begin_value(w, key);
    put(w, "null", 4);
}

void json_bool(json_writer& w, const char* key, bool value) {
    begin_value(w, key);
    if (value) {
        put(w, "true", 4);
    } else {
        put(w, "false", 5);
    }
}

void json_uint(json_writer& w, const char* key, uint64_t value) {
    put_number(w, key, "%llu", static_cast<unsigned long long>(value));
}

void json_int(json_writer& w, const char* key, int64_t value) {
    put_number(w, key, "%lld", static_cast<long long>(value));
}

void json_string(json_writer& w, const char* key, const char* text, size_t length) {
    begin_value(w, key);
    put_escaped(w, text, length);
}

void json_text(json_writer& w, const char* key, const char* text) {
    if (text == nullptr) {
        json_null(w, key);
    } else {
        json_string(w, key, text, strlen(text));
    }
}

void json_text_or_null(json_writer& w, const char* key, const char* text) {
    json_text(w, key, text != nullptr && text[0] != '\0' ? text : nullptr);
}

void json_hex(json_writer& w, const char* key, const uint8_t* bytes, size_t count) {
    begin_value(w, key);
    put_char(w, '"');
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count && !w.overflow; ++i) {
        const char pair[2] = {DIGITS[bytes[i] >> 4], DIGITS[bytes[i] & 0x0F]};
        put(w, pair, 2);
    }
    put_char(w, '"');
}
