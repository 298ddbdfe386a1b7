// A JSON text composed into a caller's buffer, never past its capacity. The
// writer places the commas and escapes every string; a value that does not
// fit sets `overflow` and the text is then not to be used.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t JSON_MAX_DEPTH = 8;

struct json_writer {
    char* text;
    size_t capacity;
    size_t length;
    bool overflow;
    size_t depth;
    bool has_member[JSON_MAX_DEPTH];  // the open object or array holds a value already
};

[[nodiscard]] json_writer json_writer_over(char* text, size_t capacity);
// A writer that writes nothing and counts: its length is what the text takes.
[[nodiscard]] json_writer json_counting_writer();

// Every call takes the member's key inside an object; inside an array (or
// for the outermost value) the key is null.
void json_object_begin(json_writer& w, const char* key);
void json_object_end(json_writer& w);
void json_array_begin(json_writer& w, const char* key);
void json_array_end(json_writer& w);

void json_null(json_writer& w, const char* key);
void json_bool(json_writer& w, const char* key, bool value);
void json_uint(json_writer& w, const char* key, uint64_t value);
void json_int(json_writer& w, const char* key, int64_t value);
// A string of `length` bytes. Valid UTF-8 is kept as it is; a byte that
// begins no valid sequence becomes the character of the same value (0xE9 is
// U+00E9); control characters, quotes and backslashes are escaped.
void json_string(json_writer& w, const char* key, const char* text, size_t length);
// A NUL-terminated string, or null for a null pointer.
void json_text(json_writer& w, const char* key, const char* text);
// The same, with an empty text written as null.
void json_text_or_null(json_writer& w, const char* key, const char* text);
// Bytes as a string of upper-case hex digit pairs.
void json_hex(json_writer& w, const char* key, const uint8_t* bytes, size_t count);

// The most bytes json_string writes for a string of `length` bytes.
[[nodiscard]] constexpr size_t json_string_bound(size_t length) {
    return 2 + 6 * length;
}
