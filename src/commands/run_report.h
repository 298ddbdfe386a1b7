// The record of a kestrum run given /report FILE: the commands fill it as
// they go, the entry stamps its end and appends it to FILE as one line of
// JSON with one write on a descriptor opened for appending, so that the
// records of runs at the same time never interleave. While a record is
// kept, stdout is copied into it, and SIGINT and SIGTERM ask the run's ports
// to stop: the run ends at its next request, its record says which signal
// ended it, and the process then ends by that signal as it would have
// without a record. A second signal ends the process at once.
#pragma once

#include "report/run_record.h"

// The run's record, or null when the run keeps none. Commands fill it.
[[nodiscard]] run_record* tool_record();

// Starts the record of a run whose command line parsed: argv without the
// program name, the command's keyword. 0, or 2 when the room for the record
// cannot be had (its message printed; the run then does not start).
[[nodiscard]] int begin_run_report(const char* report_file, int argc, const char* const* argv, const char* command);

// Ends the record with the run's status and appends it to the report file.
// Returns the status the process exits with: the run's, 2 when the record
// could not be written ("Failed to write run report '%s': <reason>\n"). When
// a signal ended the run this does not return: the process ends by it.
[[nodiscard]] int finish_run_report(int status, const char* kestrum_version);
