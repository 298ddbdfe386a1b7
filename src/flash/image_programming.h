// Drives the engine over every line of an open image: BURN, VERIFY and the
// IRAM load of LOAD.
#pragma once

#include <cstdint>

#include "flash/flash_engine.h"
#include "flash/intel_hex.h"

// Reports progress 0, then hands every record line up to the end-of-file
// record to program_hex_line with the flushing operation code, reporting the
// lines read of the file's lines at most every 500 ms (stage
// FLASH_STAGE_VERIFY for FLASH_OP_VERIFY, FLASH_STAGE_PROGRAM otherwise). The
// first failing line ends it with its status. A file that ends without an
// end-of-file record (one changed since it was checked) sends nothing more
// and fails with FLASH_NOTE_NO_END_OF_FILE.
[[nodiscard]] int program_image_lines(programming_context& context, fw_file& file, uint32_t code, uint8_t bank,
                                      bool little_endian);
