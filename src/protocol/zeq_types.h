// The vocabulary every layer shares: frame sizes, the transport types, the
// destination of a request and a port as the command line names it.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of every frame buffer and of the data area behind a frame's fixed part.
constexpr size_t ZEQ_FRAME_BUFFER_SIZE = 4096;
constexpr size_t ZEQ_MAX_DATA_SIZE = 4068;

// The media a port can be on; also bits 12-15 of a device index.
enum transport_type : uint32_t {
    TRANSPORT_UART = 0,
    TRANSPORT_I2C = 1,
    TRANSPORT_ETHERNET = 2,
};

// The first letter of a port word on each medium ("u4", "i28-1", "e0"),
// indexed by transport_type.
inline constexpr char PORT_LETTERS[] = {'u', 'i', 'e'};
static_assert(sizeof PORT_LETTERS == TRANSPORT_ETHERNET + 1, "one port letter per transport type");

// ZEQ destination of a request; default MAC zero, TPG 00 00, subsystem 0xFFFF.
struct dest_address {
    uint8_t mac[6];
    uint8_t tpg[2];
    uint16_t subsystem_id;
};

// The destination of a request that names none: MAC zero, TPG 00 00, 0xFFFF.
[[nodiscard]] constexpr dest_address default_dest_address() {
    return dest_address{.mac = {}, .tpg = {}, .subsystem_id = 0xFFFF};
}

// A port word as read by the front end.
struct port_arg {
    const char* name;     // the word as written; never null after parsing
    uint32_t devIdx;      // UART/I2C device index, bit 31 clear; 0 for Ethernet and auto
    int32_t transport;    // transport_type
    uint8_t auto_detect;  // 1 for ua, ia, ea, ea-<mac>
};

// A whole ZEQ packet given as bytes (ZEQPARSE).
struct packet_args {
    uint32_t length;
    uint8_t bytes[ZEQ_FRAME_BUFFER_SIZE];
};
