#pragma once

#include <cstddef>

#include "front_end/parsed_request.h"

// Reads the arguments of `command` into its sub-record of `request`. `args`
// holds the n words from the word right before the keyword (the port word, p0)
// to the end of the line; args[1] is the keyword. Commands that accept options
// after their keyword read them into the option fields. Returns 0 or 2 after
// printing the messages of the refusal, if any.
[[nodiscard]] int parse_command_args(int32_t command, size_t n, const char* const* args, parsed_request& request);
