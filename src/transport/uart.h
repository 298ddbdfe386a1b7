// The UART transport: ZEQ frames in RIF framing over a serial port.
#pragma once

#include <cstdint>

#include "transport/transport_table.h"

constexpr size_t UART_PORT_TABLE_SIZE = 4;

// Opens the serial port of the slot with this device index at a baud rate,
// exclusively, raw 8N1. In a dry run opens nothing and returns 0.
[[nodiscard]] int ex_uart_open(uint32_t devIdx, uint32_t baud_rate);

// Closes the port of this device index and frees its entry. Dry run: 0.
[[nodiscard]] int ex_uart_close(uint32_t devIdx);

// Reads, without waiting, what the port holds, at most the room left in the
// slot's raw buffer (8206 less raw_count), into destination. Dry run: reads 0.
[[nodiscard]] int ex_uart_read(uint32_t devIdx, uint32_t& bytes_read, uint8_t* destination);

// Attach for open_transport: opens the port with the slot's bitrate and
// port_number (already set, receiver reset); is_open 1 on success.
[[nodiscard]] int uart_attach(transport_slot& slot);

// Reads and parses everything waiting on the slot's port without sending.
[[nodiscard]] int rif_receive_pending(transport_slot* slot);

// The UART's exchange and close.
extern const transport_ops uart_transport_ops;

// The descriptor to wait on for input of the port of this device index; -1
// in a dry run or when no port is open for it.
[[nodiscard]] int uart_input_descriptor(uint32_t devIdx);

// Resets the receive side of a slot, as at every open.
void uart_reset_receiver(rif_receiver& rif);
