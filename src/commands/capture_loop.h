// Pieces shared by the capture loops of MONITOR, FWLOGS and TBALOGS.
#pragma once

#include <cstdint>

#include "transport/rif_log_records.h"
#include "transport/transport_table.h"

// A statistics line is due when more than this has passed since the last one.
constexpr uint32_t CAPTURE_STATISTICS_PERIOD_MS = 5000;
// The wait between passes when /interval is not positive.
constexpr uint32_t CAPTURE_FALLBACK_WAIT_MS = 30;

// The wait between two passes for an /interval value.
[[nodiscard]] uint32_t capture_pass_wait_ms(int32_t interval_ms);

// Milliseconds from `now` until the next statistics line is due, given the
// tick of the last one.
[[nodiscard]] uint32_t capture_until_statistics(uint32_t now, uint32_t last_statistics);

// Where a capture loop stands: its start, the tick of its last statistics
// line and the time elapsed at its last step.
struct capture_progress {
    uint32_t start;
    uint32_t last_statistics;
    uint32_t elapsed;
};

// A capture that starts now.
[[nodiscard]] capture_progress capture_begin();

// Takes the elapsed time at tick `now`; true when a statistics line is due,
// which then counts as printed.
[[nodiscard]] bool capture_statistics_due(capture_progress& progress, uint32_t now);

// With a positive /duration that the elapsed time has reached: prints
// "Duration limit <s> sec achieved" and returns true.
[[nodiscard]] bool capture_duration_reached(const capture_progress& progress, int32_t duration_ms);

// The limits of MONITOR and FWLOGS.
struct capture_limits {
    int32_t duration_ms;  // none when not positive
    int32_t file_size;    // bytes of records
};

// The step of MONITOR and FWLOGS after each pass, at tick `now` with the
// capture's counters: the statistics line under `label` when due, then the
// duration limit, the size limit and a stop request, in this order. True when
// the capture ends.
[[nodiscard]] bool capture_step(capture_progress& progress, uint32_t now, const char* label,
                                const log_counters& counters, const capture_limits& limits);

// Waits until wait_ms have passed since the tick reading `from`, or a stop was
// requested. On a UART (`uart` and an open slot) input is parsed as soon as it
// arrives, so log messages reach their writer while the loop waits.
void capture_wait_until(port_object* slot, bool uart, uint32_t from, uint32_t wait_ms);
