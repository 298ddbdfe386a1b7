// Port names as the transports read them: "u<n>", "i<xx>", "i<xx>-<n>",
// "e<n>" or "e<n>-<mac>", split into their fields and made a device index.
#pragma once

#include <cstdint>

// A port word split into its fields.
struct port_name_fields {
    uint32_t transport;         // transport_type
    uint32_t address;           // UART port number, I2C slave address; 0 for Ethernet
    uint32_t adapter;           // I2C adapter index, Ethernet interface number
    uint8_t dest_mac[6];        // Ethernet: all zero unless the name carries one
    uint8_t dest_mac_given;     // 1 when the name carried a destination MAC
};

// Splits "u<n>", "i<xx>", "i<xx>-<n>", "e<n>" or "e<n>-<mac>". Decimal numbers are
// read up to the first non-digit; a number of more than 8 digits or above 255
// is refused. Prints "Cannot parse port name '%s'\n" and returns 2 on failure.
[[nodiscard]] int parse_port_name(const char* name, port_name_fields& fields);

// The device index of a parsed name, bit 31 clear.
[[nodiscard]] uint32_t port_name_devidx(const port_name_fields& fields);
