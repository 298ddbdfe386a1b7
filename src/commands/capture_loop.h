// Pieces shared by the capture loops of MONITOR, FWLOGS and TBALOGS.
#pragma once

#include <cstdint>

#include "transport/transport_table.h"

// A statistics line is due when more than this has passed since the last one.
constexpr uint32_t CAPTURE_STATISTICS_PERIOD_MS = 5000;
// The wait between passes when /interval is not positive.
constexpr uint32_t CAPTURE_FALLBACK_WAIT_MS = 30;

// The port word names a UART ("u...", any letter case).
[[nodiscard]] bool port_is_uart(const char* port_name);

// The wait between two passes for an /interval value.
[[nodiscard]] uint32_t capture_pass_wait_ms(int32_t interval_ms);

// Milliseconds from `now` until the next statistics line is due, given the
// tick of the last one.
[[nodiscard]] uint32_t capture_until_statistics(uint32_t now, uint32_t last_statistics);

// Waits until wait_ms have passed since the tick reading `from`, or a stop was
// requested. On a UART (`uart` and an open slot) input is parsed as soon as it
// arrives, so log messages reach their writer while the loop waits.
void capture_wait_until(transport_slot* slot, bool uart, uint32_t from, uint32_t wait_ms);
