// The value line of a leaf request's outcome: "Value: " and each byte as
// "%02X", then "\n". Composed here for the leaf commands and the library,
// which each write it where their text goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/zeq_types.h"

// A buffer this size holds the line of a whole frame's data.
constexpr size_t VALUE_LINE_CAPACITY = sizeof "Value: " + 2 * ZEQ_FRAME_BUFFER_SIZE + 1;

// Composes the value line of `count` bytes into `out` (NUL-terminated, cut
// to `capacity`, never beyond it). Returns its length: 0 when count is 0,
// for which no line is printed.
[[nodiscard]] size_t format_value_line(const uint8_t* bytes, size_t count, char* out, size_t capacity);
