// Host clocks behind ex_get_tick_count and ex_get_timestamp_us.
#pragma once

#include <cstdint>

// CLOCK_MONOTONIC in milliseconds, low 32 bits.
[[nodiscard]] uint32_t host_monotonic_ms();

// CLOCK_REALTIME in microseconds since 1970-01-01 UTC.
[[nodiscard]] uint64_t host_realtime_us();

// Sleeps ms milliseconds on the monotonic clock, across signals.
void host_sleep_for_ms(uint32_t ms);
