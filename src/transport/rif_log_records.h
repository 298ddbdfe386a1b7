// Log capture records: a log message prefixed with the host time of its
// arrival, in RIF escape framing (1B AF, escaped body, 1B B0), and the
// writers that make them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "transport/transport_table.h"

constexpr size_t LOG_RECORD_MAX_BODY = 264;     // 8 timestamp bytes + 256 message bytes
constexpr size_t LOG_RECORD_MAX_MESSAGE = 256;
constexpr size_t LOG_RECORD_MAX_SIZE = 528;     // a body of 264 bytes all escaped, plus framing
constexpr uint8_t LOG_RECORD_KIND = 0xAF;

// Records made and the sum of their lengths (what a capture file grows by).
struct log_counters {
    uint32_t entities;
    uint32_t bytes;
};

// Makes the record of one message into record (LOG_RECORD_MAX_SIZE bytes),
// time-stamped with ex_get_timestamp_us, and counts it. A message longer than
// 256 bytes, or a record that would exceed 528 bytes, is refused with its
// message, not counted, and gives length 0. Returns the record length.
[[nodiscard]] size_t make_log_record(const console_out& out, const uint8_t* message, size_t length, log_counters& counters,
                                     uint8_t (&record)[LOG_RECORD_MAX_SIZE]);

// Called by the RIF parser for every complete log message: makes its record,
// counts it in the receiver's log_count/log_bytes and hands it to log_hook
// when one is attached.
void rif_log_record_writer(rif_receiver& rif, const uint8_t* message, size_t length);

// The records made on a UART port's RIF receiver since it opened; zero for
// a port of another medium or one that is not open.
[[nodiscard]] log_counters rif_log_counters(port_object& port);

// log_hook writing each record to the RIF log file of the port (the context)
// and flushing it at once. A record whose write or flush fails prints "Failed
// to save RIF log ..." (writen: the bytes known to have reached the file) to
// the port and is counted in its log_file_failures. Returns 0 when the record
// reached the file, else nonzero.
int log_file_writer(const uint8_t* record, size_t length, void* port);
