// The device's bytes going out at a line speed, on a clock the test moves:
// a message goes out in pieces, each once its last byte has crossed the line,
// all of it once its wire time has passed, its last piece short.
#include "tx_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "line_pacing.h"

namespace {

using namespace kestrum_sim;

struct pipe_ends {
    int read_end = -1;
    int write_end = -1;
    pipe_ends() {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~pipe_ends() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
    size_t take() const {
        uint8_t buffer[8192];
        ssize_t n = read(read_end, buffer, sizeof buffer);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
};

struct pacing_case {
    uint32_t baud;
    size_t length;
};

TEST(TxQueue, APacedMessageNeverOutrunsTheLine) {
    constexpr double due_ms = 5.0;
    for (pacing_case c : {pacing_case{921600, 32}, {921600, 4100}, {115200, 40}, {115200, 1}, {2400, 40}}) {
        SCOPED_TRACE(std::to_string(c.baud) + " baud, " + std::to_string(c.length) + " bytes");
        pipe_ends line;
        ASSERT_GE(line.write_end, 0);
        tx_queue q;
        q.baud = c.baud;
        tx_message m;
        m.due_ms = due_ms;
        m.wire.assign(c.length, 0x55);
        tx_push(q, std::move(m));
        transcript none;
        const double byte_ms = line_time_ms(1, c.baud);
        const double step_ms = byte_ms / 7;
        size_t out = 0, last_piece = 0;
        double now = 0;
        for (; !q.messages.empty() && now < due_ms + (c.length + 2) * byte_ms; now += step_ms) {
            bool want_writable = false;
            (void)tx_run(q, line.write_end, true, none, now, want_writable);
            size_t piece = line.take();
            if (piece == 0) continue;
            out += piece;
            last_piece = piece;
            // Not a byte before it has crossed the line.
            EXPECT_LE(static_cast<double>(out), (now - due_ms) / byte_ms + 1e-6) << "at " << now << " ms";
        }
        EXPECT_TRUE(q.messages.empty());
        EXPECT_EQ(out, c.length);
        EXPECT_LE(now - due_ms, c.length * byte_ms + 2 * step_ms);
        // The last piece: at most a tenth of a millisecond of the line, one byte at least.
        EXPECT_LE(last_piece, std::max<size_t>(1, c.baud / 100000));
    }
}

TEST(TxQueue, AnUnpacedMessageGoesOutWholeWhenDue) {
    pipe_ends line;
    ASSERT_GE(line.write_end, 0);
    tx_queue q;
    tx_message m;
    m.due_ms = 5.0;
    m.wire.assign(4100, 0x55);
    tx_push(q, std::move(m));
    transcript none;
    bool want_writable = false;
    EXPECT_DOUBLE_EQ(tx_run(q, line.write_end, true, none, 4.9, want_writable), 5.0);
    EXPECT_EQ(line.take(), 0u);
    (void)tx_run(q, line.write_end, true, none, 5.0, want_writable);
    EXPECT_EQ(line.take(), 4100u);
    EXPECT_TRUE(q.messages.empty());
}

}  // namespace
