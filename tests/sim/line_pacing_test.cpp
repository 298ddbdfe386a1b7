// Line-rate pacing at a scenario baud rate: both directions take their wire
// time, 10 bits a byte.
#include "line_pacing.h"

#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace {

using kestrum_sim::line_time_ms;
using kestrum_sim::rx_line_start;

TEST(LinePacing, BytesReadCrossTheLineAfterTheOnesBefore) {
    EXPECT_DOUBLE_EQ(line_time_ms(1152, 115200), 100.0);
    double line_free = 0;
    // Read at 10 ms: on the line from 10 ms until 110 ms.
    EXPECT_DOUBLE_EQ(rx_line_start(line_free, 10.0, 1152, 115200), 10.0);
    EXPECT_DOUBLE_EQ(line_free, 110.0);
    // More bytes read at 50 ms queue behind them.
    EXPECT_DOUBLE_EQ(rx_line_start(line_free, 50.0, 576, 115200), 110.0);
    EXPECT_DOUBLE_EQ(line_free, 160.0);
    // After a quiet line they start when read.
    EXPECT_DOUBLE_EQ(rx_line_start(line_free, 500.0, 576, 115200), 500.0);
    EXPECT_DOUBLE_EQ(line_free, 550.0);
    // No pacing: at once, and the line is never busy.
    double unpaced = 0;
    EXPECT_DOUBLE_EQ(rx_line_start(unpaced, 42.0, 100000, 0), 42.0);
    EXPECT_DOUBLE_EQ(unpaced, 0.0);
}

// An identity read at 2400 baud: the request's 32 wire bytes up to its end
// mark and the reply's 40 cross the line one after the other, 300 ms (the
// request's three trailing zero bytes cross while the reply does).
TEST(LinePacing, ARequestAndItsReplyBothTakeTheirWireTime) {
    sim_fixture sim(R"({"chips": [{}], "uart": {"baud": 2400}})");
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run r = sim.run({sim.port, "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
    EXPECT_GE(r.run.wall_ms, 300);
    ASSERT_GE(r.transcript.size(), 2u);
    double in_ms = -1, out_ms = -1;
    for (const transcript_entry& e : r.transcript) {
        if (e.dir == "in" && e.kind == "request") in_ms = e.t_ms;
        if (e.dir == "out" && e.kind == "response") out_ms = e.t_ms;
    }
    // The reply's last byte leaves once the request has arrived and the reply crossed the line.
    EXPECT_GE(out_ms - in_ms, 280);
}

}  // namespace
