// The I2C ports the host's USB-to-I2C adapters offer, as device list entries.
#pragma once

#include "common/console.h"

#include <cstddef>

#include "transport/device_list.h"

constexpr size_t I2C_MAX_ADAPTERS = 16;

// The slave addresses listed for every adapter, in this order.
inline constexpr unsigned char I2C_LISTED_ADDRESSES[] = {0x28, 0x29, 0x78, 0x2F};

// Loads the adapter library (first use) and lists four ports per adapter,
// one per listed address: "i%02x" (adapter at port index 0) or "i%02x-%d",
// an empty name, and "Aardvark S/N: %u (0x%08x), Status: %s" with "in use"
// or "ready". No adapter driver: 0 with no entries. The library not loadable
// prints "Failed to load Aardvark library\n", another failure "Failed to get
// Aardvark devices list, error code %d %s\n"; both return 2. count is set to
// the entries written (at most 64).
[[nodiscard]] int ex_i2c_get_devices(const console_out& out, device_list& list, size_t& count);
