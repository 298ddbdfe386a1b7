#pragma once

#include <cstddef>

#include "front_end/parsed_request.h"

// Reads the option word words[index] (a word beginning with "/") and, for an
// option with a value, the next word whatever it looks like; stores the result
// in the option fields of `request`. `last` is set to the last word consumed.
// A value must stand before words[count]. An unknown option, a missing value
// or a value that does not convert prints its messages, then "Failed to parse
// argument '<option>'\n", and returns 2.
[[nodiscard]] int parse_option(const char* const* words, size_t index, size_t count, parsed_request& request,
                               size_t& last);

// True when word is the name of an option (case ignored). After the keyword of
// a command that takes a file name (BURN, VERIFY, LOAD) only such words are read
// as options, so an absolute path stays a positional word.
[[nodiscard]] bool is_option_name(const char* word);
