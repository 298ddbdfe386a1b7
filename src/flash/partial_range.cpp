// Ranges are compared with absolute addresses, so they work anywhere in the image.
#include "flash/partial_range.h"

#include <algorithm>

#include "flash/flash_engine.h"

namespace {

constexpr uint32_t RANGE_ALIGNMENT = 4;

// Adds the half-open range [from, to) as a piece. An empty or inverted range adds nothing, so
// filter_record can pass the results of its min and max without testing them first.
void add_piece(record_pieces& out, uint64_t from, uint64_t to, uint32_t address, const uint8_t* data) {
    if (to <= from) {
        return;
    }
    record_piece& piece = out.piece[out.count++];
    piece.address = static_cast<uint32_t>(from);
    // The piece points into the caller's bytes and is valid only as long as they are. For a record
    // at 0x100 and from 0x108, it starts at data + 8.
    piece.data = data + (from - address);
    piece.count = static_cast<uint32_t>(to - from);
}

}  // namespace

int set_partial_range(programming_context& context, partial_kind kind, uint32_t offset, uint32_t size) {
    if (offset % RANGE_ALIGNMENT != 0 || size % RANGE_ALIGNMENT != 0) {
        report_note(*context.call.report,
                    {.kind = FLASH_NOTE_RANGE_MISALIGNED, .address = offset, .size = size, .total = RANGE_ALIGNMENT});
        return 2;
    }
    if (kind == PARTIAL_INCLUDE) {
        context.include_set = 1;
        context.include_address = offset;
        context.include_size = size;
    } else {
        context.exclude_set = 1;
        context.exclude_address = offset;
        context.exclude_size = size;
    }
    return 0;
}

void filter_record(const programming_context& context, uint32_t address, const uint8_t* data, uint32_t count,
                   record_pieces& out) {
    out.count = 0;
    // In 64 bits, a record of 16 bytes at 0xFFFFFFF0 ends at 0x100000000; in 32 bits its end would
    // wrap to 0 and the comparisons would fail.
    const uint64_t start = address;
    const uint64_t end = start + count;
    if (context.include_set != 0) {
        const uint64_t low = context.include_address;
        const uint64_t high = low + context.include_size;
        add_piece(out, std::max(start, low), std::min(end, high), address, data);
        return;
    }
    if (context.exclude_set != 0) {
        const uint64_t low = context.exclude_address;
        const uint64_t high = low + context.exclude_size;
        if (end <= low || start >= high) {
            add_piece(out, start, end, address, data);
            return;
        }
        // What lies below the range, then what lies above it. A record covering 0x100 to 0x120
        // with 8 bytes excluded at 0x108 leaves 8 bytes at 0x100 and 16 at 0x110.
        add_piece(out, start, std::min(end, low), address, data);
        add_piece(out, std::max(start, high), end, address, data);
        return;
    }
    add_piece(out, start, end, address, data);
}
