#include "commands/capture_record.h"

#include "commands/run_report.h"

void record_capture_counts(const log_counters& counters, uint64_t lost) {
    if (run_record* record = tool_record(); record != nullptr) {
        record->capture = record_capture{
            .present = true, .messages = counters.entities, .bytes = counters.bytes, .lost = lost};
    }
}

void record_capture_failure() {
    if (run_record* record = tool_record(); record != nullptr) {
        record_failure(record->error, RECORD_STAGE_CAPTURE);
    }
}

void record_capture_request_failure(int32_t result_code, bool timed_out) {
    if (run_record* record = tool_record(); record != nullptr) {
        record_failure_code(record->error, RECORD_STAGE_CAPTURE, result_code, timed_out);
    }
}
