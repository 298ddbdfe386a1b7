/*
 * Reads the kernel's monotonic clock for measuring intervals and its real-time clock for wall time
 * since the epoch.
 */
#include "transport/platform/clock_linux.h"

#include <time.h>

uint32_t host_monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the value wraps about every 49.7 days; compare times by unsigned
    // subtraction.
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
