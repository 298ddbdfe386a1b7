// The argument readers of the commands, one per command; each is the
// `read_arguments` of its command's row. A new command's reader may as well
// live in a file of its own (front_end/argument_words.h has the shared walk).
#pragma once

#include <cstddef>

#include "front_end/parsed_request.h"

// Every reader reads the arguments of its command into the command's
// sub-record of `request`. `args` holds the n words from the word right
// before the keyword (the port word, p0) to the end of the line; args[1] is
// the keyword, n is at least 2. Commands that accept options after their
// keyword read them into the option fields. Returns 0, or 2 after printing
// the messages of the refusal, if any.
[[nodiscard]] int read_zeqget(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_zeqgetp(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_zeqset(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_zeqparse(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_erase(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_burn_or_verify(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_load(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_discover_mac(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_monitor(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_fwlogs(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_tbalogs(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_ports(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_extract_fw(size_t n, const char* const* args, parsed_request& request);
[[nodiscard]] int read_multiport_zeqget(size_t n, const char* const* args, parsed_request& request);
