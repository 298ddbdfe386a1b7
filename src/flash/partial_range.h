// Partial programming: one include or one exclude range of image addresses,
// and the cutting of data records by it.
#pragma once

#include <cstdint>

struct programming_context;

enum partial_kind : uint32_t { PARTIAL_EXCLUDE = 0, PARTIAL_INCLUDE = 1 };
// Registers a range of partial programming; offset and size must be multiples of 4.
[[nodiscard]] int set_partial_range(programming_context& context, partial_kind kind, uint32_t offset, uint32_t size);

// A piece of a data record that the partial ranges let through.
struct record_piece {
    uint32_t address;  // absolute address of the first byte
    const uint8_t* data;
    uint32_t count;
};
struct record_pieces {
    uint32_t count;  // 0 to 2, in the order they are handled
    record_piece piece[2];
};
// Cuts a data record at absolute address by the context's ranges (at most one set).
void filter_record(const programming_context& context, uint32_t address, const uint8_t* data, uint32_t count,
                   record_pieces& out);
