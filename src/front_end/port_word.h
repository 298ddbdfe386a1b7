#pragma once

#include "front_end/parsed_request.h"

// Reads a port word: "u<number>", "i<address>", "i<address>-<adapter>",
// "e<number>[-<mac>]", or "ua", "ia", "ea[-<mac>]" for automatic detection.
// Computes the device index of UART and I2C ports; Ethernet ports are read in
// full when the transport opens. Refused (2, no message): fewer than two
// characters, another first letter, an I2C adapter index that is empty, or a
// decimal part longer than 8 characters. `port.name` refers to `word`.
[[nodiscard]] int read_port_word(const char* word, port_arg& port);
