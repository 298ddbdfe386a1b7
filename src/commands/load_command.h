// LOAD: an Intel HEX image into the internal RAM of a chip waiting for one,
// or the leaf values of a UPT file into a running chip.
#pragma once

#include <cstdint>

#include "front_end/parsed_request.h"

// Runs inside the flash command frame; block_size -1 when none was given.
[[nodiscard]] int load_command(uint32_t devIdx, const dest_address& dest, const char* file_name, int32_t block_size);
