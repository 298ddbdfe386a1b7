// Port names as the transports read them: "u<n>", "i<xx>", "i<xx>-<n>",
// "e<n>" or "e<n>-<mac>", split into their fields and made a device index.
// The rule is the one every reader of a port word shares (protocol/port_syntax.h);
// a transport opens only what it calls openable.
#pragma once

#include <cstdint>

#include "common/console.h"
#include "protocol/port_syntax.h"

// A port word split into its fields.
using port_name_fields = port_word_fields;

// Splits "u<n>", "i<xx>", "i<xx>-<n>", "e<n>" or "e<n>-<mac>". Decimal numbers are
// read up to the first non-digit; a number of more than 8 digits or above 255
// is refused, and so is every word the command line refuses. Prints
// "Cannot parse port name '%s'\n" and returns 2 on failure.
[[nodiscard]] int parse_port_name(const console_out& out, const char* name, port_name_fields& fields);
// parse_port_name with its message on stdout.
[[nodiscard]] int parse_port_name(const char* name, port_name_fields& fields);

// The device index of a parsed name, bit 31 clear.
[[nodiscard]] uint32_t port_name_devidx(const port_name_fields& fields);
