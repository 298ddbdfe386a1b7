/*
 * Implements the host clocks and the sleep with POSIX clock calls, dropping fractions of a unit.
 */
#include "common/host_clock.h"

#include <errno.h>
#include <time.h>

uint32_t host_monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeping the low 32 bits makes the count wrap after about 49.7 days.
    return static_cast<uint32_t>(ms);
}

uint64_t host_realtime_us() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) {
        return 0;
    }
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void host_sleep_for_ms(uint32_t ms) {
    timespec pause{};
    pause.tv_sec = static_cast<time_t>(ms / 1000u);
    pause.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
    // When a signal interrupts the sleep, the remaining time is written back into pause, so the
    // repeat sleeps only the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
    }
}
