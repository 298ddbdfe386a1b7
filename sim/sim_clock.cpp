/*
 * Measures elapsed milliseconds from a start value taken when the program's statics are set up,
 * unaffected by wall-clock changes.
 */
#include "sim_clock.h"

#include <time.h>

namespace kestrum_sim {

namespace {

double monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

const double start_ms = monotonic_ms();

}  // namespace

double sim_now_ms() { return monotonic_ms() - start_ms; }

}  // namespace kestrum_sim
