// Bytes the device sends, in order, at the times they are due: one message
// at a time (a message once started is finished before another starts),
// optionally in pieces with pauses between them, and paced at a line speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "transcript.h"

namespace kestrum_sim {

// The transcript line written when a message's last byte goes out.
struct tx_record {
    const char* kind = nullptr;  // null: no line (for example between-message garbage is its own record)
    const char* note = nullptr;
    std::vector<uint8_t> bytes;  // the frame or payload
};

struct tx_message {
    double due_ms = 0;             // not before this time
    std::vector<uint8_t> wire;
    size_t written = 0;
    bool recorded = false;         // its transcript line is written
    uint32_t chunk = 0;            // 0: as one write; else writes of at most this many bytes
    uint32_t gap_ms = 0;           // pause after each such write
    tx_record record;
};

struct tx_queue {
    std::deque<tx_message> messages;  // in the order they were queued
    bool started = false;             // the first message is partly written
    uint32_t baud = 0;                // 0: no pacing
    double line_free_ms = 0;          // pacing: the line is busy until then
};

// Queues a message, due at `due_ms`. Messages due at the same time go in the
// order they were queued; a later due time may let later messages pass.
void tx_push(tx_queue& q, tx_message message);

// Writes what is due at `now_ms` to `fd` (non-blocking). When `host_present`
// is false the bytes are dropped as a line nobody listens to would lose them
// (the transcript says so). Returns the time of the next write that is due,
// or a negative value when nothing waits; `want_writable` is set when the
// descriptor was full.
double tx_run(tx_queue& q, int fd, bool host_present, transcript& log, double now_ms, bool& want_writable);

// When the next write of m may go out: its due time, or with pacing the time
// the piece's last byte has crossed the line after what went before.
[[nodiscard]] double tx_ready_ms(const tx_queue& q, const tx_message& m);

// Forgets everything queued.
void tx_clear(tx_queue& q);

}  // namespace kestrum_sim
