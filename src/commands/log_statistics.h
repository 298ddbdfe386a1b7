// The statistics line of the capture commands.
#pragma once

#include <cstdint>

#include "transport/rif_log_records.h"

// Prints "<label>: not available" without counters, the counts alone when
// elapsed_ms is 0, else the counts "within <elapsed_ms / 1000> seconds".
void print_log_statistics(const char* label, const log_counters* counters, int32_t elapsed_ms);
