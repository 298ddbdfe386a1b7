// The two clocks of the program. Every wait, elapsed time and log timestamp
// reads them through these hooks, so a test can replace either clock.
#pragma once

#include <cstdint>

// Milliseconds from an arbitrary origin, wrapping at 32 bits. Elapsed times are
// the unsigned 32-bit difference of two readings.
[[nodiscard]] uint32_t ex_get_tick_count();

// Microseconds since 1970-01-01 00:00:00 UTC.
[[nodiscard]] uint64_t ex_get_timestamp_us();

// The functions behind the two hooks. A null member selects the host clock.
struct clock_hooks {
    uint32_t (*tick_count)();
    uint64_t (*timestamp_us)();
};

// Replaces the clocks (tests); set_clock_hooks({}) restores the host clocks.
void set_clock_hooks(const clock_hooks& hooks);

// Sleeps for about ms milliseconds of the tick clock. Long waits sleep through
// this hook instead of spinning, so a test clock can let their time pass at once.
void ex_sleep_ms(uint32_t ms);

// Milliseconds left until ms have passed since the tick reading start; 0 once
// they have.
[[nodiscard]] uint32_t ms_left_until(uint32_t start, uint32_t ms);

// Sleeps (through ex_sleep_ms) until ms have passed since the tick reading start.
void wait_until(uint32_t start, uint32_t ms);

// Replaces the sleep behind ex_sleep_ms (tests, with a replaced tick clock);
// null restores the host's sleep.
void set_sleep_hook(void (*sleep_ms)(uint32_t ms));
