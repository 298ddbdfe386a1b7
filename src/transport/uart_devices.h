// The serial ports of the host as device list entries.
#pragma once

#include "common/console.h"

#include <cstddef>

#include "transport/device_list.h"
#include "transport/platform/serial_ports.h"

// Appends one entry per serial port, u0 first: port "u<N>", the kernel or
// entry name, the device path with USB strings or the link's target. More
// than 64 ports print "Count of available Uart devices exceeds the output
// buffer size (%zu) \n" and list the first 64. Returns 0.
[[nodiscard]] int ex_uart_get_devices(const console_out& out, device_list& list, size_t& count);

// The same under other roots (tests).
[[nodiscard]] int uart_get_devices_under(const console_out& out, const serial_roots& roots, device_list& list, size_t& count);
