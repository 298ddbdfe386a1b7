#pragma once

#include "front_end/parsed_request.h"

// MULTIPORT-ZEQGET: one read from up to four ports.
[[nodiscard]] int multiport_zeqget_command(const multiport_args& multiport, const parsed_request& request);
