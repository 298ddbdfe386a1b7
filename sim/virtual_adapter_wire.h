// The messages between the virtual adapter library (virtual_adapter/) and
// the simulator's I2C front, over a Unix SOCK_SEQPACKET socket: one request
// message per library call, one reply message each. Native byte order: both
// ends run on the same host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrum_sim {

enum va_op : uint32_t {
    va_op_version = 1,       // reply: result = the library's version word
    va_op_find_devices,      // a: device words wanted, b: ids wanted; reply: result = count, data = words then ids
    va_op_open,              // a: port index; reply: result = handle or status
    va_op_close,             // a: handle
    va_op_configure,         // a: handle, b: config
    va_op_pullup,            // a: handle, b: mask
    va_op_target_power,      // a: handle, b: mask
    va_op_bitrate,           // a: handle, b: kHz; reply: result = the bit rate set
    va_op_bus_timeout,       // a: handle, b: ms; reply: result = the time-out set
    va_op_write,             // a: handle, b: slave address, c: flags, data = the bytes; reply: result = bytes written
    va_op_read,              // a: handle, b: slave address, c: flags, count: bytes wanted; reply: result = status, data = bytes read
};

struct va_request {
    uint32_t op;
    int32_t a;
    int32_t b;
    int32_t c;
    uint32_t count;  // va_op_read: bytes wanted; else the data bytes that follow
};

struct va_reply {
    int32_t result;
    uint32_t count;  // data bytes that follow
};

// Statuses of the virtual adapter (negative results).
constexpr int32_t va_status_no_driver = -2;       // the simulator is not reachable
constexpr int32_t va_status_unable_to_open = -7;  // adapter in use or failing on purpose
constexpr int32_t va_status_bad_handle = -8;      // not a handle this program opened
constexpr int32_t va_status_nack = -9;            // no slave answered at the address

// The version word when the scenario names none: library 5.10, needs binding 5.10.
constexpr uint32_t va_default_version = 0x050A050A;

// The largest message either way: a header and 65535 data bytes.
constexpr size_t va_max_message = sizeof(va_request) + 65535;

// Environment variable naming the socket the library connects to.
constexpr const char* va_socket_variable = "KESTRUM_SIM_I2C_SOCKET";
// The socket's name in the port directory when the variable is not set.
constexpr const char* va_default_socket_name = "aardvark.sock";

}  // namespace kestrum_sim
