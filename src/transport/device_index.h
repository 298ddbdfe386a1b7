// The device index: how everything above the transport table names one
// device, whatever its medium.
#pragma once

#include <cstdint>

#include "protocol/zeq_types.h"

// bits 0-7 address (UART: port number; I2C: slave address; Ethernet: 0),
// bits 8-11 adapter (I2C: adapter index; Ethernet: interface number),
// bits 12-15 transport type, bits 16-30 the key of a UART port named by a
// URL (0 for every other port word), bit 31 set by callers that address one
// of several open transports explicitly.

constexpr uint32_t DEVIDX_NONE = 0xFFFFFFFFu;
constexpr uint32_t DEVIDX_EXPLICIT = 0x80000000u;

[[nodiscard]] constexpr uint32_t make_devidx(uint32_t type, uint32_t adapter, uint32_t address) {
    return ((type & 0xFu) << 12) | ((adapter & 0xFu) << 8) | (address & 0xFFu);
}
[[nodiscard]] constexpr uint32_t devidx_with_stream_key(uint32_t devIdx, uint32_t key) {
    return devIdx | ((key & 0x7FFFu) << 16);
}
[[nodiscard]] constexpr uint32_t devidx_address(uint32_t devIdx) { return devIdx & 0xFFu; }
[[nodiscard]] constexpr uint32_t devidx_adapter(uint32_t devIdx) { return (devIdx >> 8) & 0xFu; }
[[nodiscard]] constexpr uint32_t devidx_type(uint32_t devIdx) { return (devIdx >> 12) & 0xFu; }
[[nodiscard]] constexpr bool devidx_is_explicit(uint32_t devIdx) {
    return devIdx != DEVIDX_NONE && (devIdx & DEVIDX_EXPLICIT) != 0;
}

static_assert(make_devidx(TRANSPORT_UART, 0, 4) == 0x0004u);
static_assert(make_devidx(TRANSPORT_I2C, 1, 0x28) == 0x1128u);
static_assert(make_devidx(TRANSPORT_ETHERNET, 16, 0) == 0x2000u);
