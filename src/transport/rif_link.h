// The UART medium: ZEQ frames in RIF framing over a byte stream (a serial
// device of this host, raw TCP or RFC 2217: byte_stream.h). The framing, the
// RIF receiver, the reply wait, the /debug lines and every text are written
// here once, above the stream rows. The stream and the RIF receiver are the
// state the medium keeps in its port.
#pragma once

#include <cstdint>

#include "transport/transport_table.h"

// Opens the port's stream at a baud rate: a serial device raw 8N1,
// exclusively, or a connection to the server that a URL names. In a dry run
// opens nothing and returns 0.
[[nodiscard]] int ex_uart_open(port_object& port, uint32_t baud_rate);

// Closes the port's stream. Dry run: 0.
[[nodiscard]] int ex_uart_close(port_object& port);

// Reads, without waiting, what the stream holds, at most the room left in the
// receiver's raw buffer (8206 less raw_count), into destination. Dry run:
// reads 0. A connection that is lost says so once and reads nothing more.
[[nodiscard]] int ex_uart_read(port_object& port, uint32_t& bytes_read, uint8_t* destination);

// Attach for open_port: opens the stream with the port's bitrate and
// port_number (already set, receiver reset); is_open 1 on success.
[[nodiscard]] int uart_attach(port_object& port);

// Reads and parses everything waiting on the port without sending.
[[nodiscard]] int rif_receive_pending(port_object& port);

// The UART's exchange and close.
extern const transport_ops uart_transport_ops;

// The descriptor to wait on for input of the port; -1 in a dry run, when it
// is not a UART or when no stream is open for it.
[[nodiscard]] int uart_input_descriptor(const port_object& port);

// The RIF receiver of a UART port.
[[nodiscard]] rif_receiver& uart_receiver(port_object& port);

// Resets the receive side of a receiver, as at every open.
void uart_reset_receiver(rif_receiver& rif);
