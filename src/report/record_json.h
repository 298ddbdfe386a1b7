// The run record as one line of JSON (format version 1): the one composer of
// the record, for the tool's report file and the library's calls alike. The
// fields and their types are in doc/run-record.schema.json.
#pragma once

#include <cstddef>

#include "report/run_record.h"

// What the record carries beside its values: the program's version and the
// text the run printed (its bytes exactly; `truncated` when more was printed
// than was kept).
struct record_text {
    const char* kestrum_version;
    const char* output;
    size_t output_length;
    bool output_truncated;
};

// The exact length compose_run_record writes for the record, its newline
// included, counted without writing.
[[nodiscard]] size_t run_record_json_length(const run_record& record, const record_text& text);

// Writes the record as one JSON object and a newline into buffer. Returns the
// length written, or 0 when it did not fit in capacity (nothing usable then).
[[nodiscard]] size_t compose_run_record(const run_record& record, const record_text& text, char* buffer,
                                        size_t capacity);
