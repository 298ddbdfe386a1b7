// ERASE, BURN, VERIFY and LOAD: the frame that checks the image, opens the
// port, runs the flash call of the engine (flash/flash_sequences.h) with the
// console's report table and closes the port.
#pragma once

#include "flash/flash_engine.h"
#include "front_end/parsed_request.h"

// FLASH_OP_ERASE, FLASH_OP_BURN, FLASH_OP_VERIFY or FLASH_OP_LOAD. The exit
// status: the call's, or 2 when the port does not open or close.
[[nodiscard]] int flash_command(const parsed_request& request, flash_op_code operation);
