// The I2C transport: ZEQ frames written to and polled from an I2C slave
// through a USB-to-I2C host adapter. One adapter is open at a time: the
// first I2C port attached opens it, every later I2C port of the run shares
// it, and it is closed when the last I2C port is released.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/host_record.h"
#include "transport/transport_table.h"

constexpr uint32_t I2C_DEFAULT_BITRATE_KHZ = 400;
constexpr uint16_t I2C_BUS_TIMEOUT_MS = 450;

// Opens the adapter at this port index and configures it for I2C at the bit
// rate. Returns the handle (above 0), 0 when the library cannot be loaded
// (after printing so), or the library's status (0 or below) unchanged.
[[nodiscard]] int i2c_open_adapter(const console_out& out, int port_index, uint32_t bitrate_khz);

// Claims an entry of the I2C port table for devIdx. 0, or 2 after printing
// "No more slots available for a new I2C port\n" or "Cannot allocate I2C port
// because port devIdx 0x%08x already allocated\n".
[[nodiscard]] int i2c_port_claim(const console_out& out, uint32_t devIdx);

// Frees the entry of devIdx; closes the adapter when it was the last one.
// False, after printing "Cannot release I2C port because port devIdx 0x%08x
// not found\n", when no entry has devIdx.
[[nodiscard]] bool i2c_port_release(const console_out& out, uint32_t devIdx);

// The adapter handle, -1 while no adapter is open.
[[nodiscard]] int i2c_adapter_handle();

// Attaches the slot to the adapter: sets devIdx, i2c_address, port_number and
// bitrate (400 when 0), claims a port table entry and opens the adapter if
// none is open. In a dry run it only sets is_open. 0 with is_open 1, or 2.
[[nodiscard]] int i2c_attach(port_object& slot, uint32_t devIdx, uint32_t adapter_index, uint8_t slave_address,
                             uint32_t bitrate_khz);

// Polls the slave for one reply frame, at most slot.timeout_ms (receiving
// the reply of a request just written). 0 with the frame in reply, or 2.
[[nodiscard]] int i2c_receive_reply(port_object& slot, uint8_t* reply, size_t reply_capacity,
                                    uint64_t& reply_length);

// The I2C exchange and close.
extern const transport_ops i2c_transport_ops;
