// The block operations of the flash engine: the block size, gathering the
// data of image lines into blocks in the flash's byte order, and sending
// each block with the operation that flushes it. Both operation tables use
// them (flash/flash_engine.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "flash/flash_engine.h"

// Resets the block state and sets the block size: 448 unless requested_size
// (-1: none) is valid, with warnings for an invalid one. Always 0.
[[nodiscard]] int init_programmer(programming_context& context, int32_t requested_size);
[[nodiscard]] int start_block(programming_context& context, uint32_t address);
// Adds one word to the block and sends the block with operation once it is
// full. A block left full by a failed send is sent again before the word is
// added, so the block never grows past its size.
[[nodiscard]] int append_word(programming_context& context, uint32_t word, uint32_t address,
                              flash_operation* operation);
// One image line: data records are gathered (after the partial filter), the
// end-of-file record sends the last block, extended linear addresses move
// the image. 2 on a line that is not a record or a block that cannot be sent.
[[nodiscard]] int program_hex_line(programming_context& context, uint32_t code, uint8_t bank, const char* line,
                                   size_t capacity, bool little_endian);
