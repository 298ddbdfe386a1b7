// Reading one received Ethernet frame of the transport: which kind it is,
// where it comes from, and the bytes it delivers to this host. Works on the
// captured bytes alone, whatever their length fields say.
#pragma once

#include <cstddef>
#include <cstdint>

// The Ethernet broadcast address.
inline constexpr uint8_t ETH_BROADCAST_MAC[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct eth_frame_view {
    uint16_t kind;          // ETH_KIND_* of the frame, or ETH_KIND_NONE when it is no frame of ours
    bool oversized;         // longer than ETH_FRAME_LIMIT: only that much was used
    size_t used_length;     // the captured length, at most ETH_FRAME_LIMIT
    size_t payload_length;  // bytes copied to the payload buffer
    uint8_t source[6];
};

// Classifies `captured` bytes received while this host has `local_mac`.
// Fewer than 16 bytes or the host's own source address: ETH_KIND_NONE. Above
// ETH_FRAME_LIMIT bytes the frame is cut to that length (`oversized`).
// Another EtherType: ETH_KIND_NONE. Otherwise the kind from bytes 14-15; the
// bytes after the 16-byte prefix are copied to `payload` (at most `capacity`;
// `payload` may be null) only when the frame is addressed to `local_mac` or
// to broadcast.
[[nodiscard]] eth_frame_view eth_read_frame(const uint8_t* data, size_t captured, const uint8_t* local_mac,
                                            uint8_t* payload, size_t capacity);

// The frame length that the ZEQ header at the start of a delivered payload
// states. False when the payload holds no whole header, the start byte is
// wrong, or the header states more bytes than were delivered.
[[nodiscard]] bool eth_reply_length(const uint8_t* payload, size_t payload_length, uint64_t& frame_length);
