#pragma once

#include <cstddef>

// The usage text printed after the version banner when a command line does
// not parse, as one string.
extern const char USAGE_TEXT[];
extern const size_t USAGE_TEXT_LENGTH;
