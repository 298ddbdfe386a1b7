/*
 * Fills a run record step by step and turns results into its vocabulary of stages and failures. A
 * begin call clears and stamps the record, the middle calls store port, leaf, chip and error parts
 * in it, and end_run_record needs the start tick to work out the duration. A leaf's outcome passes
 * through record_leaf_outcome, which spreads it over the leaf, chip and error parts. Buffers left
 * uncleared are guarded by a length or a flag, so those must be set with the data.
 */
#include "report/run_record.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "common/clock.h"
#include "common/text_copy.h"
#include "protocol/result_codes.h"
#include "transport/transport_table.h"

namespace {

// Indexed by record_stage, so the order must match the enum. A stage added to the enum without a
// name here still compiles and leaves a null pointer at the end.
constexpr const char* STAGE_NAMES[RECORD_STAGE_COUNT] = {
    "none",      "port_open", "exchange",  "result",  "chip_poll", "image_check",
    "file",      "range",     "idle_wait", "program", "verify",    "capture",
    "discovery", "listing",   "decode",    "log_file", "cancelled", "signal",
};

}  // namespace

// The enum is unsigned, so one comparison catches a value outside the table, RECORD_STAGE_COUNT
// included.
const char* record_stage_name(record_stage stage) {
    return stage < RECORD_STAGE_COUNT ? STAGE_NAMES[stage] : "none";
}

record_stage record_stage_of_flash(flash_stage stage) {
    switch (stage) {
        case FLASH_STAGE_CHIP_POLL:
            return RECORD_STAGE_CHIP_POLL;
        case FLASH_STAGE_IMAGE_CHECK:
            return RECORD_STAGE_IMAGE_CHECK;
        case FLASH_STAGE_FILE:
            return RECORD_STAGE_FILE;
        case FLASH_STAGE_RANGE:
            return RECORD_STAGE_RANGE;
        case FLASH_STAGE_IDLE_WAIT:
            return RECORD_STAGE_IDLE_WAIT;
        case FLASH_STAGE_PROGRAM:
            return RECORD_STAGE_PROGRAM;
        case FLASH_STAGE_VERIFY:
            return RECORD_STAGE_VERIFY;
        default:
            return RECORD_STAGE_NONE;
    }
}

// The three clears stop short of leaf.value, flash.image_path and the ports array. They rely on
// the member order of the structs: a field placed after one of those buffers would keep old bytes.
// argc and argv are cleared too, so set them after this call.
void begin_run_record(run_record& record, const char* command) {
    memset(&record, 0, offsetof(run_record, leaf));
    memset(&record.leaf, 0, offsetof(record_leaf, value));
    memset(&record.flash, 0, offsetof(record_flash, image_path));
    begin_zeroed_run_record(record, command);
}

void begin_zeroed_run_record(run_record& record, const char* command) {
    record.start_unix_ms = ex_get_timestamp_us() / 1000;
    record.start_tick_ms = ex_get_tick_count();
    if (gethostname(record.host, sizeof record.host) != 0) {
        record.host[0] = '\0';
    }
    // gethostname may leave a cut name without a terminator, so the last byte is forced to zero.
    record.host[sizeof record.host - 1] = '\0';
    copy_cut_text(record.command, command);
    // Zero would not mean "no transport", so the cleared value is replaced with -1.
    record.port.transport = -1;
}

// The entry is cleared when it is taken, since begin_run_record leaves the array alone. With 15
// entries in use the call hands out index 15; the next returns null and the count stays 16.
record_port_entry* add_port_entry(run_record& record) {
    if (record.port_count >= RECORD_PORTS_MAX) {
        return nullptr;
    }
    record_port_entry& entry = record.ports[record.port_count++];
    memset(&entry, 0, sizeof entry);
    entry.port.transport = -1;
    return &entry;
}

void end_run_record(run_record& record, int exit_status) {
    // Keeps the low eight bits: 256 becomes 0 and -1 becomes 255.
    record.exit_status = exit_status & 0xFF;
    // Unsigned arithmetic keeps the duration right when the 32-bit tick wraps once: from
    // 0xFFFFFFF0 to 0x10 gives 32 ms.
    record.duration_ms = ex_get_tick_count() - record.start_tick_ms;
}

// Clears the whole port part, so it must come before record_port_opened, whose results it would
// erase.
void record_port_word(record_port& port, const char* word, int32_t transport) {
    memset(&port, 0, sizeof port);
    port.present = true;
    copy_cut_text(port.word, word);
    port.transport = transport;
}

void record_port_opened(record_port& port, const port_object& opened) {
    port.opened = opened.is_open != 0;
    describe_port(opened, port.description);
}

void keep_output(char* buffer, size_t capacity, size_t& length, bool& truncated, const char* text, size_t count) {
    // Tests length first, because capacity - length would wrap to a huge room if length were past
    // capacity. With capacity 10, length 7 and count 5, room is 3: three bytes are kept, length
    // becomes 10 and truncated is set.
    const size_t room = length < capacity ? capacity - length : 0;
    const size_t kept = count < room ? count : room;
    if (kept > 0) {
        memcpy(buffer + length, text, kept);
        length += kept;
    }
    // Once set, the flag stays set, even if a later, shorter text fits.
    truncated = truncated || kept < count;
}

void record_leaf_result(record_leaf& leaf, uint32_t address, uint32_t size, int32_t result_code,
                        const uint8_t* value, size_t value_length) {
    leaf.present = true;
    leaf.leaf = address;
    leaf.size = size;
    leaf.result_code = result_code;
    // A longer value is cut to the buffer. Bytes past value_length keep whatever they held before.
    const size_t kept = value_length < sizeof leaf.value ? value_length : sizeof leaf.value;
    leaf.has_value = value != nullptr && kept > 0;
    leaf.value_length = static_cast<uint16_t>(leaf.has_value ? kept : 0);
    if (leaf.has_value) {
        memcpy(leaf.value, value, kept);
    }
}

void record_identity(record_chip& chip, const fw_identity& identity) {
    chip.present = true;
    chip.identity = identity;
}

void record_leaf_outcome(record_leaf& leaf, record_chip& chip, record_error& error, bool get, uint32_t address,
                         uint32_t size, int32_t result, const uint8_t* value, size_t value_count, bool timed_out) {
    const bool ok = result == ZEQ_RESULT_OK;
    record_leaf_result(leaf, address, size, result, ok ? value : nullptr, ok ? value_count : 0);
    record_leaf_failure(error, result, timed_out);
    // A short reply would make the copy below read past the value, so the chip part is left
    // untouched unless the full identity came back.
    if (ok && get && address == FW_IDENTITY_LEAF_ADDRESS && value_count >= FW_IDENTITY_SIZE) {
        fw_identity identity{};
        memcpy(identity.raw, value, sizeof identity.raw);
        decode_fw_identity(identity);
        record_identity(chip, identity);
    }
}

void record_failure(record_error& error, record_stage stage) {
    if (error.present) {
        return;
    }
    error = record_error{.present = true, .stage = stage, .has_code = false, .code = 0, .timed_out = false};
}

void record_failure_code(record_error& error, record_stage stage, int32_t code, bool timed_out) {
    if (error.present) {
        return;
    }
    error = record_error{.present = true, .stage = stage, .has_code = true, .code = code, .timed_out = timed_out};
}

void record_leaf_failure(record_error& error, int32_t result_code, bool timed_out) {
    if (result_code == ZEQ_RESULT_OK) {
        return;
    }
    // These codes mean no usable reply was obtained, so the failure belongs to the exchange.
    // Another non-OK code is taken as the chip's own answer.
    const bool this_side = result_code == ZEQ_RESULT_SERIALIZATION_ERROR || result_code == ZEQ_RESULT_EXCHANGE_ERROR ||
                           result_code == ZEQ_RESULT_PARSE_ERROR;
    record_failure_code(error, this_side ? RECORD_STAGE_EXCHANGE : RECORD_STAGE_RESULT, result_code, timed_out);
}
