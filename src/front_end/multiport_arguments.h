#pragma once

#include <cstddef>

#include "front_end/parsed_request.h"

// Capacities of the two process-wide buffers that hold the copied lists.
constexpr size_t MULTIPORT_PORT_NAME_SIZE = 48;
constexpr size_t MULTIPORT_ADDRESS_SIZE = 23;

// Reads the MULTIPORT-ZEQGET argument list: p0 the comma-separated port list,
// p1 the keyword, p2 the comma-separated list of destination addresses (each
// "<mac> <tpg> <subsystem>"), p3 the leaf address, p4 the size; further words
// are ignored. The lists are copied into process-wide buffers that live for the
// whole run, and `multiport.port[i].name` refers into them. Returns 0 or 2
// after printing the messages of the refusal.
[[nodiscard]] int read_multiport_arguments(size_t n, const char* const* args, multiport_args& multiport);
