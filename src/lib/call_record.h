// The run record of a session's last call: what the tool's /report would
// have kept of the same work, filled by the same helpers (report/), with the
// text the call handed to the message callback. Made at open, kept in the
// session, so that recording a call allocates nothing.
#pragma once

#include <cstddef>

#include "report/run_record.h"

struct kestrum_session;

// The most of a call's text the record keeps; more is counted as cut.
constexpr size_t CALL_OUTPUT_KEPT = 64 * 1024;

struct call_record {
    run_record record;
    record_port port;    // the session's port, as its open found it
    bool present;        // a call has been recorded since the last call began
    char output[CALL_OUTPUT_KEPT];
    size_t output_length;
    bool output_truncated;
};

// A record for a session whose port is open: the port's word, medium and
// what the host knows of its device. Null when memory cannot be had.
[[nodiscard]] call_record* make_call_record(const char* port_word, const port_object& opened);
void free_call_record(call_record* kept);

// Starts the record of a call: its command (the tool's keyword of the same
// work) and its start; the session's port.
void begin_call_record(call_record& kept, const char* command);
// A piece of the call's text.
void keep_call_output(call_record& kept, const char* text, size_t length);
// Ends the record with the call's error: exit status 0 for KESTRUM_OK, else
// 2, as the command-line tool exits.
void end_call_record(call_record& kept, int error);
