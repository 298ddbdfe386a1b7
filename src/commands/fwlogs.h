#pragma once

#include "front_end/parsed_request.h"

// FWLOGS: captures firmware log messages.
[[nodiscard]] int fwlogs_command(const capture_args& fwlogs, const parsed_request& request);
