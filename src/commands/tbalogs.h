#pragma once

#include "front_end/parsed_request.h"

// TBALOGS: runs the chip's trace buffer and writes its entries.
[[nodiscard]] int tbalogs_command(const capture_args& tbalogs, const parsed_request& request);
