// The steps the flash sequences share (flash/flash_sequences.h): the chip
// poll, the notes, and how a stage fails and a sequence ends.
#pragma once

#include <cstdint>

#include "flash/flash_engine.h"
#include "flash/flash_report.h"
#include "flash/intel_hex.h"

// Hands a note to the call's report table.
void sequence_note(const programming_context& context, const flash_note& note);

// Enters stage (flash_engine.h) and forgets the failed request of the one
// before: this stage's is the one a failure reports.
void begin_stage(programming_context& context, flash_stage stage);

// Marks the call failed in stage, unless the engine named the stage already;
// the call then ends in the stage named.
void fail_stage(programming_context& context, flash_stage stage);

// The call's result, the time of its last stage kept; a call that succeeded
// reports no failed request.
[[nodiscard]] flash_result& finish_sequence(programming_context& context);

// Keeps the milliseconds since start in the result and notes them.
void note_elapsed(programming_context& context, uint32_t start);

// The progress of an image that was read to its end: done == total.
void report_image_done(programming_context& context, flash_stage stage, const fw_file& file);

// Polls the chip of ERASE, BURN and VERIFY: 3 pollings 100 ms apart, after
// FLASH_NOTE_NO_TRANSPORT without a transport; FLASH_NOTE_POLLING_FAILED when
// the chip does not answer. A failure marks FLASH_STAGE_CHIP_POLL; the
// identity read is kept in the result.
[[nodiscard]] int poll_for_sequence(programming_context& context, fw_identity& chip);
