// LOAD: an Intel HEX image into the internal RAM of a chip waiting for one,
// or the leaf values of a UPT file into a running chip.
#include "common/clock.h"
#include "flash/flash_sequence_steps.h"
#include "flash/flash_sequences.h"
#include "flash/image_programming.h"
#include "flash/intel_hex.h"
#include "flash/upt_file.h"
#include "protocol/result_codes.h"
#include "requests/leaf_requests.h"
#include "transport/transport_table.h"

namespace {

constexpr uint32_t BRIEF_POLLINGS = 20;
constexpr uint32_t BRIEF_POLL_TIMEOUT_MS = 100;

// What apply_leaf needs: the call, and its count of leaves written.
struct leaf_loading {
    programming_context* context;
    uint32_t loaded;
};

// Writes one leaf of a UPT file into the chip and notes it; a refused leaf
// does not stop the loading.
void apply_leaf(void* loading_context, uint32_t leaf_address, uint32_t size, const uint8_t* value) {
    leaf_loading& loading = *static_cast<leaf_loading*>(loading_context);
    if (flash_call_stopped(*loading.context)) {
        return;
    }
    const flash_call& call = loading.context->call;
    const int32_t result = send_leaf_set(*call.port, call.dest, leaf_address, size, value);
    if (result == ZEQ_RESULT_OK) {
        sequence_note(*loading.context, {.kind = FLASH_NOTE_LEAF_LOADED, .address = leaf_address, .size = size});
        ++loading.loaded;
        call.result->bytes_written += size;
    } else {
        sequence_note(*loading.context,
                      {.kind = FLASH_NOTE_LEAF_REFUSED, .address = leaf_address, .size = size, .result_code = result});
    }
}

void iram_load(programming_context& context, const fw_identity& chip, fw_file& file, int32_t block_size) {
    flash_result& result = *context.call.result;
    sequence_note(context, {.kind = FLASH_NOTE_IRAM_LOAD_STARTED});
    const uint32_t start = ex_get_tick_count();
    begin_stage(context, FLASH_STAGE_IMAGE_CHECK);
    if (chip.family < ZEQ_CHIP_FAMILY_QP52 || chip.wait_state == 0) {
        sequence_note(context, {.kind = FLASH_NOTE_IRAM_NOT_WAITING});
        fail_stage(context, FLASH_STAGE_IMAGE_CHECK);
    }
    if (result.status == 0) {
        prepare_programming_context(context, chip);
        (void)context.ops->init_programmer(context, block_size);
        result.block_size = context.block_size;
        begin_stage(context, FLASH_STAGE_PROGRAM);
        if ((context.ops->iram_init != nullptr ? context.ops->iram_init(context) : 2) != 0) {
            if (!result.cancelled) {
                sequence_note(context, {.kind = FLASH_NOTE_IRAM_INIT_FAILED});
            }
            fail_stage(context, FLASH_STAGE_PROGRAM);
        }
    }
    if (result.status == 0) {
        begin_stage(context, FLASH_STAGE_PROGRAM);
        if (program_image_lines(context, file, FLASH_OP_IRAM_WRITE, 0, file.file_kind == FW_FILE_IHEX) != 0) {
            if (!result.cancelled) {
                sequence_note(context, {.kind = FLASH_NOTE_IRAM_LOAD_FAILED});
            }
            fail_stage(context, FLASH_STAGE_PROGRAM);
        }
    }
    if (result.status == 0) {
        begin_stage(context, FLASH_STAGE_PROGRAM);
        if ((context.ops->iram_activate != nullptr ? context.ops->iram_activate(context) : 2) != 0) {
            if (!result.cancelled) {
                sequence_note(context, {.kind = FLASH_NOTE_IRAM_ACTIVATE_FAILED});
            }
            fail_stage(context, FLASH_STAGE_PROGRAM);
        }
    }
    if (result.status == 0) {
        report_image_done(context, FLASH_STAGE_PROGRAM, file);
    }
    note_elapsed(context, start);
}

void load_leaves(programming_context& context, const fw_identity& chip, fw_file& file) {
    flash_result& result = *context.call.result;
    sequence_note(context, {.kind = FLASH_NOTE_LEAF_LOAD_STARTED});
    const uint32_t start = ex_get_tick_count();
    const uint32_t layout = chip.family < ZEQ_CHIP_FAMILY_QP52 ? UPT_LAYOUT_SHORT : UPT_LAYOUT_FULL;
    upt_header header{};
    begin_stage(context, FLASH_STAGE_IMAGE_CHECK);
    if (read_upt_header(file, layout, header) != 0) {
        fail_stage(context, FLASH_STAGE_IMAGE_CHECK);
        result.elapsed_ms = ex_get_tick_count() - start;
        return;
    }
    if (header.identity.family != chip.family || header.identity.side != chip.side) {
        sequence_note(context, {.kind = FLASH_NOTE_INCOMPATIBLE, .chip = chip, .image = header.identity});
        fail_stage(context, FLASH_STAGE_IMAGE_CHECK);
        result.elapsed_ms = ex_get_tick_count() - start;
        return;
    }
    leaf_loading loading{.context = &context, .loaded = 0};
    const upt_leaf_ops ops{.apply = apply_leaf};
    uint32_t seen = 0;
    begin_stage(context, FLASH_STAGE_PROGRAM);
    if (read_upt_leaves(file, header, ops, &loading, seen) != 0) {
        sequence_note(context, {.kind = FLASH_NOTE_UPT_NOT_PARSED});
        fail_stage(context, FLASH_STAGE_PROGRAM);
    }
    if (result.cancelled) {
        fail_stage(context, FLASH_STAGE_PROGRAM);
    }
    result.leaves_loaded = loading.loaded;
    result.leaves_seen = seen;
    result.elapsed_ms = ex_get_tick_count() - start;
    sequence_note(context,
                  {.kind = FLASH_NOTE_LEAVES_SUMMARY, .count = loading.loaded, .total = seen, .ms = result.elapsed_ms});
}

}  // namespace

flash_result flash_load(port_object* port, const flash_request& request, const flash_report& report) {
    flash_result result;
    programming_context context;
    start_flash_call(context, port, request.device, request.dest, report, result);
    port_object* slot = port != nullptr && port->in_use != 0 ? port : nullptr;
    begin_stage(context, FLASH_STAGE_CHIP_POLL);
    if (slot == nullptr) {
        sequence_note(context, {.kind = FLASH_NOTE_NO_LOAD_TRANSPORT, .device = context.call.device});
        sequence_note(context, {.kind = FLASH_NOTE_POLLING_FAILED});
        fail_stage(context, FLASH_STAGE_CHIP_POLL);
        return finish_sequence(context);
    }
    // A chip waiting for an IRAM load may answer late or not at all: many
    // short attempts instead of a few long ones.
    const uint32_t former_timeout = slot->timeout_ms;
    // On a slow link (/timeout) a fifth of the exchange time-out.
    slot->timeout_ms = former_timeout / 5 > BRIEF_POLL_TIMEOUT_MS ? former_timeout / 5 : BRIEF_POLL_TIMEOUT_MS;
    fw_identity chip{};
    const int polled = poll_chip(context, BRIEF_POLLINGS, 0, chip);
    slot->timeout_ms = former_timeout;
    if (polled != 0) {
        if (!result.cancelled) {
            sequence_note(context, {.kind = FLASH_NOTE_POLLING_FAILED});
        }
        fail_stage(context, FLASH_STAGE_CHIP_POLL);
        return finish_sequence(context);
    }
    result.chip_read = true;
    result.chip = chip;
    begin_stage(context, FLASH_STAGE_FILE);
    fw_file file;
    if (open_fw_file(request.file_name, file, report) != 0) {
        fail_stage(context, FLASH_STAGE_FILE);
        return finish_sequence(context);
    }
    if (file.file_kind == FW_FILE_UPT) {
        load_leaves(context, chip, file);
    } else {
        iram_load(context, chip, file, request.block_size);
    }
    return finish_sequence(context);
}
