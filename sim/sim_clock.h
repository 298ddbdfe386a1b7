// The simulator's clock: milliseconds since it started, from the monotonic clock.
#pragma once

namespace kestrum_sim {

double sim_now_ms();

}  // namespace kestrum_sim
