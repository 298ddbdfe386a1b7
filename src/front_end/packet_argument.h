#pragma once

#include <cstddef>

#include "front_end/parsed_request.h"

// Reads the ZEQPARSE argument list (p0 the word before the keyword, p1 the
// keyword): p2 is the packet in hexadecimal, at most 4096 bytes; further words
// are ignored. Refused (2): no packet word, odd length (with the even-length
// message), too many bytes or a pair that does not read (silently).
[[nodiscard]] int read_packet_argument(size_t n, const char* const* args, packet_args& packet);
