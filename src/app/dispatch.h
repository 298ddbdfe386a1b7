#pragma once

#include "front_end/parsed_request.h"

// Calls the one handler of request.command with the pieces of the request it
// needs and returns the handler's status unchanged.
[[nodiscard]] int run_command(const parsed_request& request);
