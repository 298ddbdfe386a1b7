#pragma once

#include "front_end/parsed_request.h"

// ZEQPARSE: decodes one frame given in hexadecimal and prints it.
[[nodiscard]] int decode_packet(const packet_args& packet);
