// ERASE, BURN and VERIFY, the whole-image check, and the steps every flash
// sequence shares (flash_sequence_steps.h).
#include "flash/flash_sequences.h"

#include "common/clock.h"
#include "flash/bank_table.h"
#include "flash/flash_sequence_steps.h"
#include "flash/image_programming.h"
#include "flash/intel_hex.h"
#include "flash/partial_range.h"
#include "transport/transport_table.h"

namespace {

constexpr uint32_t CHIP_POLLINGS = 3;
constexpr uint32_t CHIP_POLL_WAIT_MS = 100;

// The chip matches the image when family and side agree. An image without a
// found description matches nothing; its identity is shown as zeros. A file
// that does not open fails in FLASH_STAGE_FILE.
void check_image(programming_context& context, const char* file_name, const fw_identity& chip) {
    fw_file file;
    if (open_fw_file(file_name, file, *context.call.report) != 0) {
        fail_stage(context, FLASH_STAGE_FILE);
        return;
    }
    image_description description{};
    fw_identity image{};
    if (describe_open_fw_file(file, file_name, description, *context.call.report) != 0) {
        fail_stage(context, FLASH_STAGE_IMAGE_CHECK);
    } else if (!first_found_identity(description, image) || image.family != chip.family || image.side != chip.side) {
        sequence_note(context, {.kind = FLASH_NOTE_INCOMPATIBLE, .chip = chip, .image = image});
        fail_stage(context, FLASH_STAGE_IMAGE_CHECK);
    }
}

// Registers the one partial range given; both together are refused.
int apply_ranges(programming_context& context, const partial_ranges& ranges) {
    if (ranges.include_given && ranges.exclude_given) {
        sequence_note(context, {.kind = FLASH_NOTE_RANGES_TOGETHER});
        return 2;
    }
    if (ranges.exclude_given) {
        return set_partial_range(context, PARTIAL_EXCLUDE, ranges.exclude_address, ranges.exclude_size);
    }
    if (ranges.include_given) {
        return set_partial_range(context, PARTIAL_INCLUDE, ranges.include_address, ranges.include_size);
    }
    return 0;
}

}  // namespace

void sequence_note(const programming_context& context, const flash_note& note) {
    report_note(*context.call.report, note);
}

void begin_stage(programming_context& context, flash_stage stage) {
    enter_stage(context, stage);
    context.call.result->result_code = 0;
    context.call.result->timed_out = false;
}

void fail_stage(programming_context& context, flash_stage stage) {
    flash_result& result = *context.call.result;
    result.status = 2;
    if (result.failed_stage == FLASH_STAGE_NONE) {
        result.failed_stage = stage;
        enter_stage(context, stage);
    }
}

flash_result& finish_sequence(programming_context& context) {
    flash_result& result = *context.call.result;
    end_stage(context);
    if (result.status == 0) {
        result.failed_stage = FLASH_STAGE_NONE;
        result.result_code = 0;
        result.timed_out = false;
    }
    return result;
}

void note_elapsed(programming_context& context, uint32_t start) {
    context.call.result->elapsed_ms = ex_get_tick_count() - start;
    sequence_note(context, {.kind = FLASH_NOTE_ELAPSED, .ms = context.call.result->elapsed_ms});
}

void report_image_done(programming_context& context, flash_stage stage, const fw_file& file) {
    // Every line of the file was read: at least the end-of-file record's.
    const uint32_t lines = file.line_count > file.line_number ? file.line_count : file.line_number;
    const uint64_t bytes = file.byte_count > file.bytes_read ? file.byte_count : file.bytes_read;
    report_progress(*context.call.report, stage, lines, lines, bytes, bytes);
}

int poll_for_sequence(programming_context& context, fw_identity& chip) {
    begin_stage(context, FLASH_STAGE_CHIP_POLL);
    if (context.call.port == nullptr || context.call.port->in_use == 0) {
        sequence_note(context, {.kind = FLASH_NOTE_NO_TRANSPORT, .device = context.call.device});
        fail_stage(context, FLASH_STAGE_CHIP_POLL);
        return 2;
    }
    const int polled = poll_chip(context, CHIP_POLLINGS, CHIP_POLL_WAIT_MS, chip);
    if (polled != 0 && !context.call.result->cancelled) {
        sequence_note(context, {.kind = FLASH_NOTE_POLLING_FAILED});
    }
    if (polled != 0) {
        fail_stage(context, FLASH_STAGE_CHIP_POLL);
    } else {
        context.call.result->chip_read = true;
        context.call.result->chip = chip;
    }
    return polled;
}

flash_result flash_check_image(const char* file_name, const flash_report& report) {
    flash_result result{};
    const uint32_t start = ex_get_tick_count();
    if (check_fw_file(file_name, report) != 0) {
        result.status = 2;
        result.failed_stage = FLASH_STAGE_IMAGE_CHECK;
    }
    result.stages[0] = flash_stage_time{.stage = FLASH_STAGE_IMAGE_CHECK, .ms = ex_get_tick_count() - start};
    result.stage_count = 1;
    return result;
}

flash_result flash_erase(port_object* port, const flash_request& request, const flash_report& report) {
    flash_result result;
    programming_context context;
    start_flash_call(context, port, request.device, request.dest, report, result);
    fw_identity chip{};
    if (poll_for_sequence(context, chip) != 0) {
        return finish_sequence(context);
    }
    prepare_programming_context(context, chip);
    (void)context.ops->init_programmer(context, -1);
    if (request.eprom_leaf != 0) {
        context.eprom_leaf = request.eprom_leaf;
    }
    sequence_note(context, {.kind = FLASH_NOTE_ERASE_STARTED});
    const uint32_t start = ex_get_tick_count();
    const uint32_t timeout = flash_group_of(chip.family).busy_timeout_ms;
    report_progress(report, FLASH_STAGE_IDLE_WAIT, 0, timeout);
    // The erase request, after its wait for an idle flash; erase_bank enters
    // FLASH_STAGE_IDLE_WAIT for the wait behind it.
    begin_stage(context, FLASH_STAGE_PROGRAM);
    if (context.ops->erase_bank(context, request.bank) != 0) {
        fail_stage(context, FLASH_STAGE_PROGRAM);
        if (!result.cancelled) {
            sequence_note(context, {.kind = FLASH_NOTE_ERASE_FAILED});
        }
    } else {
        report_progress(report, FLASH_STAGE_IDLE_WAIT, timeout, timeout);
    }
    note_elapsed(context, start);
    return finish_sequence(context);
}

flash_result flash_burn_verify(port_object* port, flash_op_code operation, const flash_request& request,
                               const flash_report& report) {
    flash_result result;
    programming_context context;
    start_flash_call(context, port, request.device, request.dest, report, result);
    fw_identity chip{};
    if (poll_for_sequence(context, chip) != 0) {
        return finish_sequence(context);
    }
    const bool burn = operation == FLASH_OP_BURN;
    sequence_note(context, {.kind = burn ? FLASH_NOTE_BURN_STARTED : FLASH_NOTE_VERIFY_STARTED});
    const uint32_t start = ex_get_tick_count();
    if (request.eprom_leaf != 0) {
        sequence_note(context, {.kind = FLASH_NOTE_VALIDATION_SKIPPED});
    } else {
        begin_stage(context, FLASH_STAGE_IMAGE_CHECK);
        check_image(context, request.file_name, chip);
    }
    fw_file file;
    if (result.status == 0) {
        begin_stage(context, FLASH_STAGE_FILE);
        if (open_fw_file(request.file_name, file, report) != 0) {
            fail_stage(context, FLASH_STAGE_FILE);
        }
    }
    if (result.status == 0) {
        prepare_programming_context(context, chip);
        (void)context.ops->init_programmer(context, request.block_size);
        result.block_size = context.block_size;
        if (request.eprom_leaf != 0) {
            context.eprom_leaf = request.eprom_leaf;
        }
        if (request.ranges.include_given || request.ranges.exclude_given) {
            begin_stage(context, FLASH_STAGE_RANGE);
            if (apply_ranges(context, request.ranges) != 0) {
                fail_stage(context, FLASH_STAGE_RANGE);
            }
        }
    }
    if (result.status == 0) {
        begin_stage(context, FLASH_STAGE_IDLE_WAIT);
        if (wait_flash_idle(context, flash_group_of(chip.family).busy_timeout_ms, false) != 0) {
            fail_stage(context, FLASH_STAGE_IDLE_WAIT);
        }
    }
    if (result.status == 0) {
        const bool little_endian = file.file_kind == FW_FILE_UPT || file.file_kind == FW_FILE_IHEX;
        const flash_stage stage = burn ? FLASH_STAGE_PROGRAM : FLASH_STAGE_VERIFY;
        begin_stage(context, stage);
        if (program_image_lines(context, file, burn ? FLASH_OP_BURN : FLASH_OP_VERIFY, request.bank,
                                little_endian) != 0) {
            fail_stage(context, stage);
        } else {
            report_image_done(context, stage, file);
        }
    }
    note_elapsed(context, start);
    return finish_sequence(context);
}
