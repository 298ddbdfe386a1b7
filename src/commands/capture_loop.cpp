#include "commands/capture_loop.h"

#include "commands/tool_ports.h"
#include <cctype>

#include "commands/log_statistics.h"
#include "common/console.h"
#include "transport/capture_wait.h"
#include "common/clock.h"

capture_progress capture_begin() {
    // last_statistics starts at 0 rather than at the start tick, so the first step already prints
    // statistics once the tick reading is above 5000.
    return capture_progress{.start = ex_get_tick_count(), .last_statistics = 0, .elapsed = 0};
}

bool capture_statistics_due(capture_progress& progress, uint32_t now) {
    // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFF00 and a
    // now of 0x100 give 512 ms.
    progress.elapsed = now - progress.start;
    if (now - progress.last_statistics > CAPTURE_STATISTICS_PERIOD_MS) {
        progress.last_statistics = now;
        return true;
    }
    return false;
}

bool capture_duration_reached(const capture_progress& progress, int32_t duration_ms) {
    if (duration_ms > 0 && progress.elapsed >= static_cast<uint32_t>(duration_ms)) {
        console_printf("Duration limit %i sec achieved\r\n", duration_ms / 1000);
        return true;
    }
    return false;
}

bool capture_step(capture_progress& progress, uint32_t now, const char* label, const log_counters& counters,
                  const capture_limits& limits) {
    if (capture_statistics_due(progress, now)) {
        print_log_statistics(label, &counters, static_cast<int32_t>(progress.elapsed));
    }
    if (capture_duration_reached(progress, limits.duration_ms)) {
        return true;
    }
    if (counters.bytes >= static_cast<uint32_t>(limits.file_size)) {
        console_printf("Log file size limit %d (actual %u) bytes achieved\r\n", limits.file_size, counters.bytes);
        return true;
    }
    return capture_stop_requested();
}

uint32_t capture_pass_wait_ms(int32_t interval_ms) {
    return interval_ms > 0 ? static_cast<uint32_t>(interval_ms) : CAPTURE_FALLBACK_WAIT_MS;
}

uint32_t capture_until_statistics(uint32_t now, uint32_t last_statistics) {
    uint32_t since = now - last_statistics;
    return since > CAPTURE_STATISTICS_PERIOD_MS ? 0 : CAPTURE_STATISTICS_PERIOD_MS + 1 - since;
}

void capture_wait_until(port_object* slot, bool uart, uint32_t from, uint32_t wait_ms) {
    bool watch_port = uart && slot != nullptr;
    for (uint32_t left = ms_left_until(from, wait_ms); left != 0 && !capture_stop_requested();
         left = ms_left_until(from, wait_ms)) {
        capture_wait(watch_port ? slot : nullptr, left);
        if (watch_port && capture_receive(slot) != 0) {
            // The next pass reports the failure; until then the port is left alone.
            watch_port = false;
        }
    }
}
