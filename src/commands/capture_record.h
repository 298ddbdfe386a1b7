// A capture's part of the run's record (MONITOR, FWLOGS, TBALOGS): what its
// statistics counted, and why it failed. Nothing without a record.
#pragma once

#include <cstdint>

#include "transport/rif_log_records.h"

// The counts the capture's last statistics line printed, and the records
// that were made but did not reach the capture's file.
void record_capture_counts(const log_counters& counters, uint64_t lost);

// The capture could not go on: a port that carries no such logs, a file that
// could not be made or written, options it needs missing.
void record_capture_failure();

// The same for a request of the capture that failed with a result code.
void record_capture_request_failure(int32_t result_code, bool timed_out);
