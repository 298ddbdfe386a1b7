// Drives the engine over every line of an open image: BURN, VERIFY and the
// IRAM load of LOAD.
#pragma once

#include <cstdint>

#include "flash/flash_engine.h"
#include "flash/intel_hex.h"

// Prints the percentage 0, then hands every record line up to the end-of-file
// record to program_hex_line with the flushing operation code, printing the
// percentage of lines read at most every 500 ms. The first failing line ends
// it with its status. A file that ends without an end-of-file record (one
// changed since it was checked) sends nothing more and fails with
// "\nImage file has no end-of-file record.\n".
[[nodiscard]] int program_image_lines(programming_context& context, fw_file& file, uint32_t code, uint8_t bank,
                                      bool little_endian);
