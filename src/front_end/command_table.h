#pragma once

#include <cstddef>

#include "front_end/parsed_request.h"

constexpr size_t COMMAND_COUNT = CMD_NONE;

// Keywords of the commands, indexed by command identifier.
extern const char* const COMMAND_KEYWORDS[COMMAND_COUNT];

// The identifier of the keyword that equals `word` ignoring letter case (whole
// word, no abbreviations), or CMD_NONE.
[[nodiscard]] int32_t find_command(const char* word);
