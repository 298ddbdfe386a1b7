// The Ethernet transport's frame: destination and source MAC, EtherType
// 0x8938, a 2-byte frame kind, then the ZEQ frame. The transport itself is the
// Ethernet row of the media table (transport_media.h).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t ETH_TYPE_ZEQ = 0x8938;
constexpr uint16_t ETH_KIND_ZEQ = 0x0E01;     // a ZEQ request or response
constexpr uint16_t ETH_KIND_BEACON = 0x0E02;  // a chip announcing itself
constexpr uint16_t ETH_KIND_NONE = 0xFFFF;    // no frame
constexpr size_t ETH_HEADER_SIZE = 14;        // destination, source, EtherType
constexpr size_t ETH_PREFIX_SIZE = 16;        // the header and the frame kind
constexpr size_t ETH_FRAME_LIMIT = 1514;      // the most of a frame that is sent or used
constexpr size_t ETH_REQUEST_LIMIT = ETH_FRAME_LIMIT - ETH_PREFIX_SIZE;  // 1498
constexpr uint32_t ETH_BEACON_WAIT_MS = 2000;
// The capture handle is sized for ZEQ frames: a snapshot that holds the
// largest frame with room to spare, and a kernel buffer that holds more than
// a thousand such frames, so that a reply behind a burst of other stations'
// traffic is still there when the wait reads it.
constexpr int ETH_CAPTURE_SNAPLEN = 2048;
constexpr int ETH_CAPTURE_BUFFER_BYTES = 3 * 1024 * 1024;  // about 1400 frames of 2048 bytes

#include "transport/transport_table.h"

// The Ethernet state of a port attached to an interface.
[[nodiscard]] eth_state& ethernet_state(port_object& port);
