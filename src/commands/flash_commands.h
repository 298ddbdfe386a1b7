// ERASE, BURN, VERIFY and LOAD: the frame that opens the port, runs the
// command and closes the port, and the commands themselves.
#pragma once

#include <cstdint>

#include "front_end/parsed_request.h"

// ERASE (0), BURN (2), VERIFY (3) and LOAD (4). The exit status: the
// command's, or 2 when the port does not open or close.
[[nodiscard]] int flash_command(const parsed_request& request, int operation);

// A custom EPROM leaf of 0 means none was given.
[[nodiscard]] int erase_command(uint32_t devIdx, const dest_address& dest, uint8_t bank, uint32_t custom_eprom_leaf);

// The optional ranges of partial programming.
struct partial_ranges {
    bool exclude_given;
    uint32_t exclude_address, exclude_size;
    bool include_given;
    uint32_t include_address, include_size;
};

// BURN (operation 2) or VERIFY (3) of an image file into a bank; block_size
// -1 when none was given.
[[nodiscard]] int burn_verify_command(uint32_t devIdx, const dest_address& dest, int operation, uint8_t bank,
                                      const char* file_name, int32_t block_size, uint32_t custom_eprom_leaf,
                                      const partial_ranges& ranges);
