// Log capture records: a log message prefixed with the host time of its
// arrival, in escape framing (protocol/log_escape.h), and the writers that
// make them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "protocol/log_escape.h"
#include "common/console.h"
#include "transport/transport_table.h"

// Records made and the sum of their lengths (what a capture file grows by).
struct log_counters {
    uint32_t entities;
    uint32_t bytes;
};

// Counts the record of a message that arrived at `arrival_us` in `counters`
// and returns its length. A message longer than 256 bytes, or a record that
// would exceed 528 bytes, is refused with its message, not counted, and gives
// length 0; the refusal is printed to out.
[[nodiscard]] size_t count_log_record(const console_out& out, uint64_t arrival_us, const uint8_t* message,
                                      size_t length, log_counters& counters);

// Makes the record of one message into record (LOG_RECORD_MAX_SIZE bytes),
// time-stamped with ex_get_timestamp_us, and counts it as count_log_record
// does. Returns the record length, 0 for a refused message.
[[nodiscard]] size_t make_log_record(const console_out& out, const uint8_t* message, size_t length,
                                     log_counters& counters, uint8_t (&record)[LOG_RECORD_MAX_SIZE]);

// Called by the RIF parser for every complete log message: time-stamps it
// with ex_get_timestamp_us, counts its record in the receiver's
// log_count/log_bytes and hands the arrival time and the message to log_hook
// when one is attached. A refused message reaches no hook.
void rif_log_record_writer(rif_receiver& rif, const uint8_t* message, size_t length);

// The records made on a UART port's RIF receiver since it opened; zero for
// a port of another medium or one that is not open.
[[nodiscard]] log_counters rif_log_counters(port_object& port);

// log_hook writing the record of each message to the RIF log file of the
// port (the context) and flushing it at once. A record whose write or flush
// fails prints "Failed to save RIF log ..." (writen: the bytes known to have
// reached the file) to the port and is counted in its log_file_failures.
// Returns 0 when the record reached the file, else nonzero (also, with
// nothing written, for a message no record holds).
int log_file_writer(uint64_t arrival_us, const uint8_t* message, size_t length, void* port);
