// What the argument readers share: the walk over the words of a command line
// that reads options anywhere after the port word and counts the others.
// A new command's reader in a file of its own builds on it and on the word
// readers (port_word.h, dest_address.h, leaf_address.h, hex_bytes.h, ...).
#pragma once

#include <cstddef>

#include "front_end/parsed_request.h"

// How a "/" word after the keyword that names no option is taken.
enum slash_words {
    SLASH_PATH_ALLOWED,  // a positional word: a file name may be an absolute path
    SLASH_IS_OPTION,     // an option, so a mistyped one fails the parse
};

// Walks all n words: options (which may consume the next word) are read into
// the request, every other word is counted as positional (a backslash word
// warns and still counts). 0, or 2 when an option fails.
[[nodiscard]] int read_options_and_count(size_t n, const char* const* args, parsed_request& request,
                                         slash_words slash, size_t& positional);
