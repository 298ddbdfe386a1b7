// TBA recordings as the chip hands them out: chunks of a 12-byte header and up
// to 428 data bytes, the data a run of fixed-width entries that may continue
// in the next chunk. Unpacked into a text file of hex lines: the header of
// each recording, then one line per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "transport/rif_log_records.h"

constexpr size_t TBA_HEADER_SIZE = 12;
constexpr size_t TBA_CHUNK_SIZE = 440;
constexpr size_t TBA_CHUNK_DATA_SIZE = TBA_CHUNK_SIZE - TBA_HEADER_SIZE;

// One chunk as read, or (as the carry) the header of the recording being
// unpacked with the bytes left over from the previous chunk.
struct tba_chunk {
    uint8_t header[TBA_HEADER_SIZE];
    uint8_t data[TBA_CHUNK_DATA_SIZE];
    uint64_t length;
};
using tba_carry = tba_chunk;

// Writes the header line (for a new recording) and one line per whole entry
// of the carry's bytes followed by the chunk's data, with the entry width of
// the chunk's header (byte 4, high nibble: 1 to 3 words of 4 bytes); what is
// left of a last entry becomes the carry. Counts header lines as entities and
// the bytes written as hex. A chunk that brings no data while the carry is
// empty writes no entry and succeeds. 0, or 2 after printing why (a merged
// run shorter than one entry fails without a message).
[[nodiscard]] int unpack_tba_chunk(tba_carry& carry, const tba_chunk& chunk, log_counters& counters,
                                   bool new_recording, FILE* file);

// Writes `count` bytes (1 to 31) as one line of "%02X" digits ended by "\n".
// 0, or 2 (a failed write prints "Error writing TBA log file: ...").
[[nodiscard]] int write_hex_line(FILE* file, const uint8_t* bytes, size_t count);
