#pragma once

#include "front_end/parsed_request.h"

// ERASE (0), BURN (2), VERIFY (3) and LOAD (4).
[[nodiscard]] int flash_command(const parsed_request& request, int operation);
