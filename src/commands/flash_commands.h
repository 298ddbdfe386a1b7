// ERASE, BURN, VERIFY and LOAD: the frame that opens the port, runs the
// command and closes the port, and the commands themselves.
#pragma once

#include <cstdint>

#include "flash/flash_engine.h"
#include "front_end/parsed_request.h"

// FLASH_OP_ERASE, FLASH_OP_BURN, FLASH_OP_VERIFY or FLASH_OP_LOAD. The exit
// status: the command's, or 2 when the port does not open or close.
[[nodiscard]] int flash_command(const parsed_request& request, flash_op_code operation);

// A custom EPROM leaf of 0 means none was given.
[[nodiscard]] int erase_command(uint32_t devIdx, const dest_address& dest, uint8_t bank, uint32_t custom_eprom_leaf);

// The optional ranges of partial programming.
struct partial_ranges {
    bool exclude_given;
    uint32_t exclude_address, exclude_size;
    bool include_given;
    uint32_t include_address, include_size;
};

// BURN (FLASH_OP_BURN) or VERIFY (FLASH_OP_VERIFY) of an image file into a
// bank; block_size -1 when none was given.
[[nodiscard]] int burn_verify_command(uint32_t devIdx, const dest_address& dest, flash_op_code operation, uint8_t bank,
                                      const char* file_name, int32_t block_size, uint32_t custom_eprom_leaf,
                                      const partial_ranges& ranges);
