// The steps of a TCP connection that the raw TCP row and the RFC 2217 row
// share.
#pragma once

#include "transport/byte_stream.h"

// Connects to stream.address within timeout_ms; reason filled on failure.
[[nodiscard]] stream_open_status tcp_row_connect(byte_stream& stream, uint32_t timeout_ms);
// Reads what waits as it came; a connection closed or reset is LOST.
[[nodiscard]] stream_io tcp_row_read(byte_stream& stream, uint8_t* destination, size_t capacity, size_t& bytes_read);
void tcp_row_wait_readable(const byte_stream& stream, uint32_t timeout_ms);
[[nodiscard]] bool tcp_row_close(byte_stream& stream);
[[nodiscard]] int tcp_row_descriptor(const byte_stream& stream);
