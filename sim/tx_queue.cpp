#include "tx_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "line_pacing.h"

namespace kestrum_sim {

namespace {

// The message to write next: the one in progress, else the first due.
std::deque<tx_message>::iterator next_message(tx_queue& q) {
    if (q.started) return q.messages.begin();
    return std::min_element(q.messages.begin(), q.messages.end(),
                            [](const tx_message& a, const tx_message& b) { return a.due_ms < b.due_ms; });
}

void record_done(tx_message& m, transcript& log, const char* note) {
    if (m.record.kind == nullptr || m.recorded) return;
    m.recorded = true;
    transcript_frame(log, "out", m.record.kind, m.record.bytes.data(), m.record.bytes.size(), m.wire.data(),
                     m.wire.size(), note != nullptr ? note : m.record.note);
}

// The bytes of m that go out in the next write. With pacing a piece is at
// most a millisecond of line time, and the last piece of a message is at most
// a tenth of that: the reader woke for the piece before and is still awake
// when the last bytes come, instead of waking from idle after the message's
// wire time (up to a tenth of a millisecond on a busy host, as long as 10
// bytes take at 921 600 baud).
size_t next_piece(const tx_queue& q, const tx_message& m) {
    size_t left = m.wire.size() - m.written;
    size_t piece = left;
    size_t to_boundary = m.chunk != 0 ? m.chunk - m.written % m.chunk : left;
    piece = std::min(piece, to_boundary);
    if (q.baud != 0) {
        piece = std::min<size_t>(piece, std::max<uint32_t>(1, q.baud / 1000));
        size_t last = std::max<uint32_t>(1, q.baud / 100000);
        if (m.chunk == 0 && left > last) piece = std::min(piece, left - last);
    }
    return piece;
}

}  // namespace

double tx_ready_ms(const tx_queue& q, const tx_message& m) {
    if (q.baud == 0) return m.due_ms;
    return std::max(m.due_ms, q.line_free_ms) + line_time_ms(next_piece(q, m), q.baud);
}

void tx_push(tx_queue& q, tx_message message) { q.messages.push_back(std::move(message)); }

void tx_clear(tx_queue& q) {
    q.messages.clear();
    q.started = false;
}

double tx_run(tx_queue& q, int fd, bool host_present, transcript& log, double now_ms, bool& want_writable) {
    want_writable = false;
    while (!q.messages.empty()) {
        auto it = next_message(q);
        tx_message& m = *it;
        // With pacing a piece is written once its last byte would have crossed the line.
        double ready = tx_ready_ms(q, m);
        if (ready > now_ms) return ready;
        if (!host_present) {
            record_done(m, log, "dropped: port not open");
            q.messages.erase(it);
            q.started = false;
            continue;
        }
        size_t left = m.wire.size() - m.written;
        size_t piece = next_piece(q, m);
        // The line goes out before the last bytes, so whoever reads the reply
        // finds it in the transcript already.
        if (piece == left) record_done(m, log, nullptr);
        ssize_t n = write(fd, m.wire.data() + m.written, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                want_writable = true;
                return -1;
            }
            // The line is gone; drop the message.
            q.messages.erase(it);
            q.started = false;
            continue;
        }
        if (n == 0) {
            want_writable = true;
            return -1;
        }
        m.written += static_cast<size_t>(n);
        if (q.baud != 0) q.line_free_ms = std::max(m.due_ms, q.line_free_ms) + line_time_ms(static_cast<size_t>(n), q.baud);
        if (m.written == m.wire.size()) {
            q.messages.erase(it);
            q.started = false;
            continue;
        }
        if (it != q.messages.begin()) {
            // Keep the message in progress first.
            tx_message moving = std::move(m);
            q.messages.erase(it);
            q.messages.push_front(std::move(moving));
        }
        q.started = true;
        if (q.messages.front().chunk != 0 && q.messages.front().written % q.messages.front().chunk == 0)
            q.messages.front().due_ms = now_ms + q.messages.front().gap_ms;
    }
    return -1;
}

}  // namespace kestrum_sim
