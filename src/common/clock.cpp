/*
 * Reads each clock through its hook when one is set and from the host otherwise. The waiting
 * helpers use only these readings and ex_sleep_ms, so replaced hooks steer them too.
 */
#include "common/clock.h"

#include "common/host_clock.h"

namespace {
clock_hooks g_clock_hooks{};
void (*g_sleep_hook)(uint32_t) = nullptr;
}

uint32_t ex_get_tick_count() {
    return g_clock_hooks.tick_count != nullptr ? g_clock_hooks.tick_count() : host_monotonic_ms();
}

uint64_t ex_get_timestamp_us() {
    return g_clock_hooks.timestamp_us != nullptr ? g_clock_hooks.timestamp_us() : host_realtime_us();
}

void ex_sleep_ms(uint32_t ms) {
    if (g_sleep_hook != nullptr) {
        g_sleep_hook(ms);
    } else {
        host_sleep_for_ms(ms);
    }
}

uint32_t ms_left_until(uint32_t start, uint32_t ms) {
    // Unsigned subtraction survives the wrap: start 0xFFFFFFF0 and a reading of 0x10 give 32
    // elapsed, so ms 100 leaves 68.
    const uint32_t elapsed = ex_get_tick_count() - start;
    return elapsed >= ms ? 0 : ms - elapsed;
}

void wait_until(uint32_t start, uint32_t ms) {
    // The time left is read again after each sleep, so a short sleep is made up; a replaced tick
    // clock must advance meanwhile or the loop never ends.
    for (uint32_t left = ms_left_until(start, ms); left != 0; left = ms_left_until(start, ms)) {
        ex_sleep_ms(left);
    }
}

void set_clock_hooks(const clock_hooks& hooks) {
    g_clock_hooks = hooks;
}

void set_sleep_hook(void (*sleep_ms)(uint32_t ms)) {
    g_sleep_hook = sleep_ms;
}
