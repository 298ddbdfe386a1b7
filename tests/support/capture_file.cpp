/*
 * Splits a capture into records in one pass, undoing the doubled 1B, and computes how long a
 * payload gets when framed. Decoding stops at the first wrong or cut record, and the records
 * before it stay in the result. A cut at the end sets partial_tail but leaves clean true; wrong
 * bytes set clean to false and fill problem.
 */
#include "support/capture_file.h"

capture_contents decode_capture(const std::string& bytes) {
    capture_contents out;
    size_t i = 0;
    const size_t n = bytes.size();
    auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
    while (i < n) {
        if (i + 1 >= n || at(i) != 0x1B || at(i + 1) != 0xAF) {
            // A lone 1B as the last byte may be half of a start pair, so it counts as a cut
            // record.
            if (i + 1 >= n && at(i) == 0x1B) {
                out.partial_tail = 1;
                return out;
            }
            out.clean = false;
            out.problem = "no record start at offset " + std::to_string(i);
            return out;
        }
        size_t start = i;
        i += 2;
        std::vector<uint8_t> body;
        bool ended = false;
        while (i < n) {
            uint8_t b = at(i);
            if (b != 0x1B) {
                body.push_back(b);
                ++i;
                continue;
            }
            if (i + 1 >= n) break;
            uint8_t next = at(i + 1);
            i += 2;
            if (next == 0x1B) {
                body.push_back(0x1B);
            } else if (next == 0xB0) {
                ended = true;
                break;
            } else {
                out.clean = false;
                out.problem = "escape pair 1B " + std::to_string(next) + " in the record at offset " +
                              std::to_string(start);
                return out;
            }
        }
        if (!ended) {
            out.partial_tail = n - start;
            return out;
        }
        if (body.size() < 8) {
            out.clean = false;
            out.problem = "short body at offset " + std::to_string(start);
            return out;
        }
        auto le32 = [&](size_t k) {
            return static_cast<uint32_t>(body[k]) | static_cast<uint32_t>(body[k + 1]) << 8 |
                   static_cast<uint32_t>(body[k + 2]) << 16 | static_cast<uint32_t>(body[k + 3]) << 24;
        };
        capture_entry e;
        // Widened before the multiplication: 5000 seconds are 5000000000 microseconds, more than
        // 32 bits hold.
        e.timestamp_us = static_cast<uint64_t>(le32(0)) * 1000000u + le32(4);
        e.message.assign(body.begin() + 8, body.end());
        // Counts bytes as stored: if the times contain no 1B, a message of the single byte 1B
        // gives 2 + 8 + 2 + 2 = 14.
        e.record_length = i - start;
        out.records.push_back(std::move(e));
    }
    return out;
}

// The 4 bytes are the start and end pairs; payload 1B 05 gives 4 + 2 + 1 = 7.
size_t rif_log_wire_size(const std::vector<uint8_t>& payload) {
    size_t size = 4;
    for (uint8_t b : payload) size += b == 0x1B ? 2 : 1;
    return size;
}
