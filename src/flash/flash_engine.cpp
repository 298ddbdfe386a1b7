#include "flash/flash_engine.h"

#include <cstring>

#include "common/bytes.h"
#include "common/clock.h"
#include "flash/hex_line_programming.h"
#include "flash/intel_hex.h"
#include "protocol/result_codes.h"
#include "requests/fw_identity_read.h"
#include "requests/leaf_requests.h"
#include "transport/transport_table.h"

namespace {

constexpr uint32_t OLDER_BUSY_TIMEOUT_MS = 60000;
constexpr uint32_t NEWER_BUSY_TIMEOUT_MS = 240000;
// Counted from the start of the previous cycle, so the time a status read takes is part of the
// period.
constexpr uint32_t STATUS_PERIOD_MS = 500;
constexpr uint32_t STATUS_FAILURE_LIMIT_MS = 10000;
constexpr uint32_t STATUS_RETRY_PAUSE_MS = 100;
constexpr uint32_t STATUS_WORD_SIZE = 4;
constexpr uint32_t RETRY_POLLINGS = 3;
constexpr uint32_t RETRY_POLL_WAIT_MS = 100;
constexpr uint32_t FLASH_BUSY_BIT = 0x1;
constexpr uint8_t IRAM_CMD_INIT = 0;
constexpr uint8_t IRAM_CMD_WRITE = 1;
constexpr uint8_t IRAM_CMD_ACTIVATE = 2;

void note(const programming_context& context, const flash_note& note) {
    report_note(*context.call.report, note);
}

// One leaf set request of the payload; a result other than 0 is noted.
// value_length gets the number of reply data bytes in context.value.
int32_t send_set(programming_context& context, uint32_t leaf, uint32_t length, int32_t& value_length) {
    value_length = 0;
    const int32_t result = context.call.port == nullptr
                               ? ZEQ_RESULT_EXCHANGE_ERROR
                               : send_leaf_set(*context.call.port, context.call.dest, leaf, length, context.payload,
                                               &value_length, context.value, sizeof context.value);
    if (result != ZEQ_RESULT_OK) {
        note_failed_request(context, result);
        note(context, {.kind = FLASH_NOTE_REQUEST_REFUSED, .result_code = result});
    }
    return result;
}

// Writes the flash command header into the payload buffer.
void put_flash_header(programming_context& context, uint8_t command, uint8_t bank, uint32_t length,
                      uint32_t address) {
    uint8_t* p = context.payload;
    p[0] = command;
    p[1] = bank;
    put_be16(p + 2, length);
    put_be32(p + 4, address);
}

int erase_request(programming_context& context, uint8_t bank) {
    const uint32_t timeout = flash_group_of(context.chip.family).busy_timeout_ms;
    const int waited = wait_flash_idle(context, timeout, false);
    if (waited != 0) {
        return waited;
    }
    put_flash_header(context, FLASH_CMD_ERASE, bank, erase_length_of(context.chip.family, bank), 0);
    int32_t length = 0;
    return send_set(context, context.eprom_leaf, ZEQ_FLASH_HEADER_SIZE, length) == ZEQ_RESULT_OK ? 0 : 2;
}

// A reply of fewer than four data bytes holds no status word: a failed read.
int read_status(programming_context& context, uint32_t& status_word) {
    context.payload[0] = FLASH_CMD_STATUS;
    int32_t length = 0;
    if (send_set(context, context.eprom_leaf, 1, length) != ZEQ_RESULT_OK || length < 0 ||
        static_cast<uint32_t>(length) < STATUS_WORD_SIZE) {
        return 2;
    }
    status_word = get_be32(context.value);
    return 0;
}

int burn_block(programming_context& context, uint8_t bank) {
    if (context.block_fill == 0) {
        return 0;
    }
    put_flash_header(context, FLASH_CMD_WRITE, bank, context.block_fill, context.block_address);
    std::memcpy(context.payload + ZEQ_FLASH_HEADER_SIZE, context.block_data, context.block_fill);
    int32_t length = 0;
    if (send_set(context, context.eprom_leaf, ZEQ_FLASH_HEADER_SIZE + context.block_fill, length) != ZEQ_RESULT_OK) {
        note(context, {.kind = FLASH_NOTE_BURN_FAILED, .address = context.block_address});
        return 2;
    }
    context.call.result->bytes_written += context.block_fill;
    return 0;
}

int verify_block(programming_context& context, uint8_t bank) {
    if (context.block_fill == 0) {
        return 0;
    }
    put_flash_header(context, FLASH_CMD_READ, bank, context.block_fill, context.block_address);
    int32_t length = 0;
    const int32_t result = send_set(context, context.eprom_leaf, ZEQ_FLASH_HEADER_SIZE, length);
    if (result != ZEQ_RESULT_OK || length < 0 || static_cast<uint32_t>(length) < context.block_fill) {
        note(context, {.kind = FLASH_NOTE_READ_FAILED, .address = context.block_address});
        return 2;
    }
    const uint8_t* flash = context.value;
    for (uint32_t i = 0; i < context.block_fill; ++i) {
        if (flash[i] != context.block_data[i]) {
            const flash_difference difference{
                .address = context.block_address + i, .expected = context.block_data[i], .actual = flash[i]};
            context.call.result->differs = true;
            context.call.result->difference = difference;
            note(context, {.kind = FLASH_NOTE_VERIFY_DIFFERENCE, .difference = difference});
            return 2;
        }
    }
    return 0;
}

int iram_write_block(programming_context& context) {
    if (context.block_fill == 0) {
        return 0;
    }
    uint8_t* p = context.payload;
    p[0] = IRAM_CMD_WRITE;
    p[1] = 0;
    put_be16(p + 2, context.block_fill);
    put_be32(p + 4, context.block_address);
    std::memcpy(p + ZEQ_FLASH_HEADER_SIZE, context.block_data, context.block_fill);
    int32_t length = 0;
    if (send_set(context, ZEQ_IRAM_LEAF_ADDRESS, ZEQ_FLASH_HEADER_SIZE + context.block_fill, length) !=
        ZEQ_RESULT_OK) {
        note(context, {.kind = FLASH_NOTE_IRAM_WRITE_FAILED, .address = context.block_address});
        return 2;
    }
    context.call.result->bytes_written += context.block_fill;
    return 0;
}

int iram_command(programming_context& context, uint8_t command) {
    context.payload[0] = command;
    int32_t length = 0;
    return send_set(context, ZEQ_IRAM_LEAF_ADDRESS, 1, length) == ZEQ_RESULT_OK ? 0 : 2;
}

// Single attempts, used as operation handlers; iram_init and iram_activate below wrap them in
// retries.
int iram_init_request(programming_context& context) { return iram_command(context, IRAM_CMD_INIT); }
int iram_activate_request(programming_context& context) { return iram_command(context, IRAM_CMD_ACTIVATE); }

int erase_bank(programming_context& context, uint8_t bank) {
    flash_operation erase = make_flash_operation(FLASH_OP_ERASE, bank);
    const int erased = run_with_retries(context, &erase);
    if (erased != 0) {
        return erased;
    }
    // The erase request went out: what is left is the wait for the flash.
    enter_stage(context, FLASH_STAGE_IDLE_WAIT);
    const int waited = wait_flash_idle(context, flash_group_of(context.chip.family).busy_timeout_ms, true);
    if (waited != 0) {
        context.call.result->failed_stage = FLASH_STAGE_IDLE_WAIT;
    }
    return waited;
}

int iram_init(programming_context& context) {
    flash_operation operation = make_flash_operation(FLASH_OP_IRAM_INIT, 0);
    return run_with_retries(context, &operation);
}

int iram_activate(programming_context& context) {
    flash_operation operation = make_flash_operation(FLASH_OP_IRAM_ACTIVATE, 0);
    return run_with_retries(context, &operation);
}

}  // namespace

namespace {

// The block members are single attempts, while erase_bank retries by itself. The null members must
// be tested before a call.
constexpr programmer_ops OLDER_GROUP_OPS{
    .init_programmer = init_programmer,
    .burn_block = burn_block,
    .verify_block = verify_block,
    .start_block = start_block,
    .append_word = append_word,
    .program_hex_line = program_hex_line,
    .erase_bank = erase_bank,
    .iram_init = nullptr,
    .iram_write_block = nullptr,
    .iram_activate = nullptr,
};

// The older group's operations and the IRAM ones.
constexpr programmer_ops with_iram(programmer_ops ops) {
    ops.iram_init = iram_init;
    ops.iram_write_block = iram_write_block;
    ops.iram_activate = iram_activate;
    return ops;
}

constexpr programmer_ops NEWER_GROUP_OPS = with_iram(OLDER_GROUP_OPS);

}  // namespace

// A family not listed here counts as newer, so an unknown chip gets the 240 s limit and the IRAM
// operations.
flash_group flash_group_of(int32_t family) {
    const bool older = family == ZEQ_CHIP_FAMILY_BRESKA || family == ZEQ_CHIP_FAMILY_QN41;
    if (older) {
        return {.older = true, .busy_timeout_ms = OLDER_BUSY_TIMEOUT_MS, .ela_mask = HEX_ELA_MASK_4MIB};
    }
    return {.older = false, .busy_timeout_ms = NEWER_BUSY_TIMEOUT_MS, .ela_mask = HEX_ELA_MASK_64MIB};
}

const programmer_ops& programmer_ops_for(int32_t family) {
    return flash_group_of(family).older ? OLDER_GROUP_OPS : NEWER_GROUP_OPS;
}

// On the older group the whole-flash length is the sum of banks 0 to 4: 126 + 1 + 1 + 192 + 192 =
// 512 units, or 2 MiB. The newer group sends 0 for every bank.
uint16_t erase_length_of(int32_t family, uint8_t bank) {
    if (!flash_group_of(family).older) {
        return 0;
    }
    switch (bank) {
        case 0: return 0x007E;
        case 1:
        case 2: return 0x0001;
        case 3:
        case 4: return 0x00C0;
        case ZEQ_FLASH_WHOLE_FLASH: return 0x0200;
        default: return 0;
    }
}

void start_flash_call(programming_context& context, port_object* port, uint32_t device, const dest_address& dest,
                      const flash_report& report, flash_result& result) {
    std::memset(&context, 0, sizeof context);
    result = flash_result{};
    context.call = flash_call{.port = port,
                              .device = device,
                              .dest = dest,
                              .report = &report,
                              .result = &result,
                              .stage_start_ms = ex_get_tick_count()};
}

void prepare_programming_context(programming_context& context, const fw_identity& chip) {
    const flash_call call = context.call;
    std::memset(&context, 0, sizeof context);
    context.call = call;
    context.chip = chip;
    context.eprom_leaf = ZEQ_EPROM_LEAF_ADDRESS;
    context.ops = &programmer_ops_for(chip.family);
}

bool flash_call_stopped(programming_context& context) {
    if (context.call.result->cancelled) {
        return true;
    }
    if (context.call.port != nullptr && port_stop_requested(*context.call.port)) {
        context.call.result->cancelled = true;
        return true;
    }
    return false;
}

void enter_stage(programming_context& context, flash_stage stage) {
    flash_result& result = *context.call.result;
    if (result.stage_count > 0 && result.stages[result.stage_count - 1].stage == stage) {
        return;
    }
    end_stage(context);
    if (result.stage_count < FLASH_STAGES_MAX) {
        result.stages[result.stage_count++] = flash_stage_time{.stage = stage, .ms = 0};
        context.call.stage_start_ms = ex_get_tick_count();
    }
}

void end_stage(programming_context& context) {
    flash_result& result = *context.call.result;
    if (result.stage_count > 0) {
        result.stages[result.stage_count - 1].ms = ex_get_tick_count() - context.call.stage_start_ms;
    }
}

void note_failed_request(programming_context& context, int32_t result_code) {
    const port_object* slot = context.call.port;
    context.call.result->result_code = result_code;
    context.call.result->timed_out = slot != nullptr && slot->timed_out != 0;
}

flash_operation make_flash_operation(uint32_t code, uint8_t parameter) {
    // Value-initialised so that handlers the switch does not set stay null, which
    // run_flash_operation tests for.
    flash_operation operation{};
    operation.op_code = code;
    operation.parameter = parameter;
    switch (code) {
        case FLASH_OP_ERASE: operation.flash_handler = erase_request; break;
        case FLASH_OP_READ_STATUS: operation.status_handler = read_status; break;
        case FLASH_OP_BURN: operation.flash_handler = burn_block; break;
        case FLASH_OP_VERIFY: operation.flash_handler = verify_block; break;
        case FLASH_OP_IRAM_WRITE: operation.iram_handler = iram_write_block; break;
        case FLASH_OP_IRAM_INIT: operation.iram_handler = iram_init_request; break;
        case FLASH_OP_IRAM_ACTIVATE: operation.iram_handler = iram_activate_request; break;
        default: break;
    }
    return operation;
}

int run_flash_operation(programming_context& context, flash_operation* operation) {
    if (operation == nullptr) {
        note(context, {.kind = FLASH_NOTE_NO_OPERATION});
        return 2;
    }
    if (operation->op_code > FLASH_OP_IRAM_ACTIVATE) {
        note(context, {.kind = FLASH_NOTE_UNKNOWN_OPERATION});
        return 2;
    }
    if (operation->op_code == FLASH_OP_READ_STATUS) {
        if (operation->status_handler == nullptr) {
            note(context, {.kind = FLASH_NOTE_NO_STATUS_HANDLER});
            return 2;
        }
        return operation->status_handler(context, operation->status_word);
    }
    if (operation->op_code >= FLASH_OP_IRAM_WRITE) {
        if (operation->iram_handler == nullptr) {
            note(context, {.kind = FLASH_NOTE_NO_IRAM_HANDLER});
            return 2;
        }
        return operation->iram_handler(context);
    }
    if (operation->flash_handler == nullptr) {
        note(context, {.kind = FLASH_NOTE_NO_FLASH_HANDLER});
        return 2;
    }
    return operation->flash_handler(context, operation->parameter);
}

int run_with_retries(programming_context& context, flash_operation* operation) {
    flash_result& result = *context.call.result;
    int status = 2;
    for (uint32_t attempt = 1; attempt <= FLASH_RETRY_ATTEMPTS; ++attempt) {
        if (flash_call_stopped(context)) {
            return 2;
        }
        if (attempt > 1) {
            ++result.retries;
        }
        // The failed request of an attempt is the one that tells how the call ended.
        result.result_code = ZEQ_RESULT_OK;
        result.timed_out = false;
        status = run_flash_operation(context, operation);
        if (status == 0) {
            return 0;
        }
        if (flash_call_stopped(context)) {
            return 2;
        }
        note(context, {.kind = FLASH_NOTE_ATTEMPT_FAILED, .count = attempt, .total = FLASH_RETRY_ATTEMPTS});
        if (attempt < FLASH_RETRY_ATTEMPTS) {
            fw_identity polled{};
            const int polling = poll_chip(context, RETRY_POLLINGS, RETRY_POLL_WAIT_MS, polled);
            note(context, {.kind = FLASH_NOTE_RETRY_POLL, .succeeded = polling == 0});
        }
    }
    return status;
}

int poll_chip(programming_context& context, uint32_t pollings, uint32_t wait_ms, fw_identity& identity) {
    for (uint32_t k = 1; k <= pollings; ++k) {
        if (flash_call_stopped(context)) {
            return 2;
        }
        const int32_t read = context.call.port == nullptr
                                 ? ZEQ_RESULT_EXCHANGE_ERROR
                                 : read_fw_identity_result(*context.call.port, context.call.dest, identity);
        if (read == ZEQ_RESULT_OK) {
            return 0;
        }
        note_failed_request(context, read);
        if (flash_call_stopped(context)) {
            return 2;
        }
        note(context, {.kind = FLASH_NOTE_POLL_WAIT, .count = pollings - k, .total = pollings, .ms = wait_ms});
        wait_until(ex_get_tick_count(), wait_ms);
    }
    return 2;
}

int wait_flash_idle(programming_context& context, uint32_t timeout_ms, bool with_progress) {
    const uint32_t start = ex_get_tick_count();
    uint32_t last_good = start;
    uint32_t cycle_start = start;
    bool first = true;
    for (;;) {
        if (!first) {
            wait_until(cycle_start, STATUS_PERIOD_MS);
        }
        first = false;
        if (flash_call_stopped(context)) {
            return 2;
        }
        cycle_start = ex_get_tick_count();
        const uint32_t elapsed = cycle_start - start;
        if (elapsed > timeout_ms) {
            return 2;
        }
        flash_operation status = make_flash_operation(FLASH_OP_READ_STATUS, 0);
        const int read = run_flash_operation(context, &status);
        const uint32_t now = ex_get_tick_count();
        if (read == 0) {
            last_good = now;
            if ((status.status_word & FLASH_BUSY_BIT) == 0) {
                return 0;
            }
            if (with_progress) {
                report_progress(*context.call.report, FLASH_STAGE_IDLE_WAIT, elapsed, timeout_ms);
            }
            continue;
        }
        if (flash_call_stopped(context)) {
            return 2;
        }
        const uint32_t since = now - last_good;
        if (since > STATUS_FAILURE_LIMIT_MS) {
            note(context, {.kind = FLASH_NOTE_STATUS_UNREADABLE, .ms = STATUS_FAILURE_LIMIT_MS});
            return 2;
        }
        note(context, {.kind = FLASH_NOTE_STATUS_READ_FAILED,
                       .ms = since,
                       .remaining_ms = STATUS_FAILURE_LIMIT_MS - since,
                       .pause_ms = STATUS_RETRY_PAUSE_MS});
        wait_until(ex_get_tick_count(), STATUS_RETRY_PAUSE_MS);
        if (with_progress) {
            report_progress(*context.call.report, FLASH_STAGE_IDLE_WAIT, elapsed, timeout_ms);
        }
    }
}
