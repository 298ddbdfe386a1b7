#pragma once

#include "front_end/command_row.h"
#include "front_end/parsed_request.h"

// Parses the whole command line (argv[0] is the program's name) into `request`:
// clears it and applies the defaults, reads the options before the keyword,
// finds the first keyword of `rows` and hands the words from the one right
// before it to that row's argument reader. Returns 0 when the request is complete, 2
// otherwise (after the parsers' messages, if any).
[[nodiscard]] int parse_command_line(command_rows rows, int argc, const char* const* argv, parsed_request& request);

// Clears `request` and gives every field its default.
void reset_request(parsed_request& request);
