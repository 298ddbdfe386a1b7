#pragma once

#include <cstddef>

#include "front_end/parsed_request.h"

// Reads the destination address words <dest-mac> <TPG> <subsystem-id> from the
// first three of the `available` words: exactly 6, 2 and 2 hexadecimal bytes.
// Fewer than three words print "Insufficient arguments for destination
// address. Required 3, but got <available>\r\n"; a word of odd length prints the
// even-length message; other refusals print nothing. Returns 0 or 2.
[[nodiscard]] int read_dest_address(size_t available, const char* const* words, dest_address& dest);
