// The console lines the flash commands share: percentages that overwrite one
// console line, the elapsed time and the incompatible-image lines.
#pragma once

#include <cstdint>

#include "protocol/fw_identity.h"

// "\r%d%%".
void print_percent(int percent);
// The whole-number part of part / whole * 100 in single precision; 0 when whole is 0.
[[nodiscard]] int percent_of(uint32_t part, uint32_t whole);
// "\nTime elapsed: %.3f seconds\n" for the milliseconds since start (tick clock).
void print_elapsed_since(uint32_t start);
// The incompatibility line, then "Chip : " and "Image: " with both identities.
void print_incompatible(const fw_identity& chip, const fw_identity& image);
