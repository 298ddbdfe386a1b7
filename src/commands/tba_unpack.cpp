/*
 * Turns binary trace chunks into hex text lines, carrying an incomplete last entry from one call
 * to the next. The caller passes the chunks of a recording in order, with the same carry and
 * counters, and flags the first one so that its header gets a line of its own. Both functions
 * return 0 or 2, and a failed line ends the unpacking at once.
 */
#include "commands/tba_unpack.h"

#include <cerrno>
#include <cstring>

#include "common/console.h"

namespace {

constexpr size_t TBA_LINE_SIZE = 64;
constexpr size_t TBA_MERGE_SIZE = 440;

}  // namespace

int write_hex_line(FILE* file, const uint8_t* bytes, size_t count) {
    // Each byte takes two digits and the line one newline: 31 bytes make 63 characters and fit, 32
    // would make 65.
    if (count == 0 || count * 2 + 1 >= TBA_LINE_SIZE) {
        return 2;
    }
    static const char digits[] = "0123456789ABCDEF";
    char line[TBA_LINE_SIZE];
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        line[at++] = digits[bytes[i] >> 4];
        line[at++] = digits[bytes[i] & 0x0F];
    }
    line[at++] = '\n';
    if (fwrite(line, 1, at, file) != at) {
        int error = errno;
        console_printf("Error writing TBA log file: %d %s\n", error, strerror(error));
        return 2;
    }
    return 0;
}

int unpack_tba_chunk(tba_carry& carry, const tba_chunk& chunk, log_counters& counters, bool new_recording,
                     FILE* file) {
    if (new_recording) {
        if (carry.length > 0) {
            console_printf(
                "Error: Excessive %zu bytes left from previous TBA window. The resulting logs should be considered as "
                "invalid\n",
                static_cast<size_t>(carry.length));
        }
        memcpy(carry.header, chunk.header, TBA_HEADER_SIZE);
        int status = write_hex_line(file, carry.header, TBA_HEADER_SIZE);
        if (status != 0) {
            return status;
        }
        // Counts the binary bytes, not the text: 12 here, although the line has 25 characters.
        counters.bytes += TBA_HEADER_SIZE;
        counters.entities += 1;
    }
    // A byte 4 of 0x20 gives width 2, so entries of 8 bytes.
    const unsigned width = chunk.header[4] >> 4;
    if (width < 1 || width > 3) {
        console_printf("Error: TBA data packing width %u is invalid\n", width);
        return 2;
    }
    const size_t entry_size = 4u * width;

    // Each length is bounded before the two are added, so the sum cannot wrap around and slip
    // under the limit of the merge buffer.
    if (carry.length > TBA_CHUNK_DATA_SIZE || chunk.length > TBA_CHUNK_DATA_SIZE ||
        carry.length + chunk.length > TBA_MERGE_SIZE) {
        return 2;
    }
    const size_t merged_length = carry.length + chunk.length;
    if (merged_length == 0) {
        // A last chunk of only its header, after a recording whose data filled
        // the chunks before it exactly.
        return 0;
    }
    if (merged_length < entry_size) {
        return 2;
    }
    uint8_t merged[TBA_MERGE_SIZE];
    memcpy(merged, carry.data, carry.length);
    memcpy(merged + carry.length, chunk.data, chunk.length);

    size_t at = 0;
    // With 428 bytes and 12-byte entries, 35 lines use 420 bytes and 8 remain for the next call.
    for (; at + entry_size <= merged_length; at += entry_size) {
        int status = write_hex_line(file, merged + at, entry_size);
        if (status != 0) {
            return status;
        }
        counters.bytes += static_cast<uint32_t>(entry_size);
    }
    // The remainder is shorter than one entry, so it fits the carry. A failed write returns before
    // this point and leaves the carry unchanged.
    carry.length = merged_length - at;
    memcpy(carry.data, merged + at, carry.length);
    return 0;
}
