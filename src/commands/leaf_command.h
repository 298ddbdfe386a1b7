#pragma once

#include "front_end/parsed_request.h"

// ZEQGET (mode 0), ZEQGETP (mode 1) and ZEQSET (mode 2) on one port.
[[nodiscard]] int leaf_command(const leaf_args& leaf, const parsed_request& request, int mode);
