// The ports of one transport type, as automatic detection asks for them.
#pragma once

#include "common/console.h"

#include <cstddef>
#include <cstdint>

#include "transport/device_list.h"

// Fills list and count with the ports of `type` (its medium's enumerate).
// For a medium whose ports take a destination MAC (Ethernet), a port argument with a hyphen ("ea-0212345678AB") hands the
// text after its first hyphen on to every port name ("e0-0212345678AB");
// port_argument may be null. 0, or 2 after the enumeration's message; any
// other type gives 2 with no entries.
[[nodiscard]] int enumerate_devices(const console_out& out, uint32_t type, device_list& list, size_t& count, const char* port_argument);

// Appends "-<suffix>" to every listed port, where suffix is the text after the
// first hyphen of port_argument; nothing when it has no hyphen. A port name
// that would not fit its field is cut.
void append_port_suffix(device_list& list, size_t count, const char* port_argument);
