// The receive side of RIF framing: one parser over every byte read from a
// UART, separating responses from firmware log messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/log_escape.h"
#include "transport/transport_table.h"

// The parser's states are those of every reader of escape framing.
enum rif_parser_state : uint32_t {
    RIF_STATE_IDLE = ESCAPE_OUTSIDE,
    RIF_STATE_ESCAPE_AT_START = ESCAPE_OUTSIDE_AFTER_1B,
    RIF_STATE_IN_MESSAGE = ESCAPE_INSIDE,
    RIF_STATE_ESCAPE_IN_MESSAGE = ESCAPE_INSIDE_AFTER_1B,
};

// Feeds one received byte. A complete response is copied to response with
// response_ready set; a complete log message goes to rif_log_record_writer.
// A payload never grows beyond its 4096 bytes: the message that would is
// dropped with the capacity message.
void rif_parse_byte(rif_receiver& rif, uint8_t byte);

// Parses raw[raw_parsed..raw_count) and empties raw.
void rif_parse_raw(rif_receiver& rif);

// Most bytes an outgoing frame for a request of request_length bytes can take.
constexpr size_t rif_frame_worst_size(size_t request_length) { return 2 * request_length + 7; }

// Builds the outgoing frame of a request in out: 1B A2, the request with every
// 1B doubled, 1B B0, 00 00 00. False, with nothing usable in out, when it would
// exceed capacity bytes.
[[nodiscard]] bool rif_build_request_frame(const uint8_t* request, size_t request_length, uint8_t* out,
                                           size_t capacity, size_t& frame_length);
