#pragma once

#include "protocol/zeq_types.h"

// ZEQPARSE: decodes one frame given in hexadecimal and prints it.
[[nodiscard]] int decode_packet(const packet_args& packet);
