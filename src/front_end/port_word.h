#pragma once

#include "front_end/parsed_request.h"

// Reads a port word: "u<number>", "i<address>", "i<address>-<adapter>",
// "e<number>[-<mac>]", or "ua", "ia", "ea[-<mac>]" for automatic detection.
// Computes the device index of UART and I2C ports; Ethernet ports are read in
// full when the transport opens. Refused (2, no message): what the one rule of
// protocol/port_syntax.h calls malformed (fewer than two characters, another
// first letter, an I2C adapter index that is empty, or a decimal part longer
// than 8 characters). A word whose fields are out of range (u300) is taken;
// the transport refuses it when it opens. `port.name` refers to `word`.
[[nodiscard]] int read_port_word(const char* word, port_arg& port);
