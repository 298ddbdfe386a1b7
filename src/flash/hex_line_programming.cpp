#include "flash/hex_line_programming.h"

#include <cstring>

#include "flash/intel_hex.h"
#include "flash/partial_range.h"

namespace {

constexpr uint32_t NO_ADDRESS = 0xFFFFFFFF;
constexpr uint32_t WORD_BYTES = 4;
constexpr uint32_t SEGMENT_START_MASK = 0xFFFFF;
constexpr uint32_t SEGMENT_START = 0x10000;
constexpr uint8_t ERASED_BYTE = 0xFF;

void note(const programming_context& context, const flash_note& note) {
    report_note(*context.call.report, note);
}

int send_block(programming_context& context, uint32_t code, uint8_t bank) {
    flash_operation flush = make_flash_operation(code, bank);
    return run_with_retries(context, &flush);
}

// Sends the full block with operation (with retries) and starts the next
// one behind it; on failure the block stays full.
int send_full_block(programming_context& context, flash_operation* operation) {
    if (operation == nullptr) {
        note(context, {.kind = FLASH_NOTE_NO_OPERATION});
        return 2;
    }
    if (run_with_retries(context, operation) != 0) {
        return 2;
    }
    context.block_address += context.block_size;
    context.block_fill = 0;
    return 0;
}

// Where a byte of the image goes in the block: a big-endian file keeps file
// order, a little-endian one reverses every aligned group of four.
inline uint32_t block_position(uint32_t offset, bool little_endian) {
    return little_endian ? offset ^ (WORD_BYTES - 1) : offset;
}

// The bytes of one data record (or of one piece of it) at its absolute
// address. A piece that starts where the block's data ends, or inside the
// block's last word, continues the block at its own address; any other
// address, and every start of a segment 0x10000 / 0x110000 / ..., starts a
// new block at the piece's word. Bytes of a word that the image does not
// hold read 0xFF, the erased value. A full block is sent when the next byte
// needs room behind it, so a word a record leaves open can still be
// completed by the next record.
int gather_data(programming_context& context, uint32_t code, uint8_t bank, const record_piece& piece,
                bool little_endian) {
    if (piece.count == 0) {
        return 0;
    }
    const uint32_t block_end = context.block_address + context.block_fill;
    const bool in_last_word =
        context.block_fill > 0 && piece.address >= block_end - WORD_BYTES && piece.address < block_end;
    const bool continues = context.next_address != NO_ADDRESS && piece.address >= context.block_address &&
                           (piece.address == context.next_address || in_last_word);
    if (!continues || (piece.address & SEGMENT_START_MASK) == SEGMENT_START) {
        const int sent = send_block(context, code, bank);
        if (sent != 0) {
            return sent;
        }
        (void)context.ops->start_block(context, piece.address & ~(WORD_BYTES - 1));
        context.next_address = piece.address;
    }
    flash_operation flush = make_flash_operation(code, bank);
    uint32_t offset = piece.address - context.block_address;
    for (uint32_t i = 0; i < piece.count; ++i, ++offset) {
        if (offset >= context.block_size) {
            const int sent = send_full_block(context, &flush);
            if (sent != 0) {
                return sent;
            }
            offset -= context.block_size;
        }
        while (offset >= context.block_fill) {
            memset(context.block_data + context.block_fill, ERASED_BYTE, WORD_BYTES);
            context.block_fill += WORD_BYTES;
        }
        context.block_data[block_position(offset, little_endian)] = piece.data[i];
    }
    const uint32_t end = piece.address + piece.count;
    if (end > context.next_address || context.next_address == NO_ADDRESS) {
        context.next_address = end;
    }
    return 0;
}

}  // namespace

int init_programmer(programming_context& context, int32_t requested_size) {
    context.next_address = NO_ADDRESS;
    context.ext_address = 0;
    context.record_address = 0;
    context.block_address = 0;
    context.block_fill = 0;
    context.block_size = ZEQ_FLASH_DEFAULT_BLOCK_SIZE;
    if (requested_size == -1) {
        return 0;
    }
    const int32_t largest = static_cast<int32_t>(ZEQ_FLASH_LARGEST_FITTING_BLOCK);
    const int32_t limit = static_cast<int32_t>(ZEQ_FLASH_MAX_DATA_BLOCK_SIZE);
    if (requested_size > largest && requested_size <= limit) {
        note(context, {.kind = FLASH_NOTE_BLOCK_SIZE_TOO_LARGE,
                       .count = ZEQ_FLASH_LARGEST_FITTING_BLOCK,
                       .requested = requested_size});
        context.block_size = ZEQ_FLASH_LARGEST_FITTING_BLOCK;
        return 0;
    }
    if (requested_size >= 4 && requested_size % 4 == 0 && requested_size <= limit) {
        context.block_size = static_cast<uint32_t>(requested_size);
        return 0;
    }
    note(context, {.kind = FLASH_NOTE_BLOCK_SIZE_INVALID,
                   .count = ZEQ_FLASH_DEFAULT_BLOCK_SIZE,
                   .requested = requested_size});
    return 0;
}

int start_block(programming_context& context, uint32_t address) {
    context.block_address = address;
    context.block_fill = 0;
    return 0;
}

int append_word(programming_context& context, uint32_t word, uint32_t address, flash_operation* operation) {
    if (context.block_fill >= context.block_size) {
        // A full block whose sending failed: it goes out before another word fits.
        const int sent = send_full_block(context, operation);
        if (sent != 0) {
            return sent;
        }
    }
    const uint32_t expected = context.block_address + context.block_fill;
    if (address != expected) {
        note(context, {.kind = FLASH_NOTE_OUT_OF_BLOCK, .address = address, .expected_address = expected});
    }
    uint8_t* at = context.block_data + context.block_fill;
    at[0] = static_cast<uint8_t>(word >> 24);
    at[1] = static_cast<uint8_t>(word >> 16);
    at[2] = static_cast<uint8_t>(word >> 8);
    at[3] = static_cast<uint8_t>(word);
    context.block_fill += WORD_BYTES;
    if (context.block_fill < context.block_size) {
        return 0;
    }
    return send_full_block(context, operation);
}

int program_hex_line(programming_context& context, uint32_t code, uint8_t bank, const char* line, size_t capacity,
                     bool little_endian) {
    hex_record record;
    if (!parse_hex_record(line, capacity, record)) {
        note(context, {.kind = FLASH_NOTE_NOT_A_RECORD});
        return 2;
    }
    if (context.include_set != 0 && context.exclude_set != 0) {
        note(context, {.kind = FLASH_NOTE_RANGES_CONFLICT});
        return 2;
    }
    context.record_address = record.address + context.ext_address;
    switch (record.record_type) {
        case HEX_RECORD_DATA: {
            context.end_of_file = 0;
            record_pieces pieces{};
            filter_record(context, context.record_address, record.record_data, record.byte_count, pieces);
            for (uint32_t i = 0; i < pieces.count; ++i) {
                const int gathered = gather_data(context, code, bank, pieces.piece[i], little_endian);
                if (gathered != 0) {
                    return gathered;
                }
            }
            return 0;
        }
        case HEX_RECORD_END_OF_FILE: {
            context.end_of_file = 1;
            const int sent = send_block(context, code, bank);
            if (sent == 0) {
                // A block is sent once, even when another end-of-file record follows.
                (void)start_block(context, context.block_address + context.block_fill);
            }
            return sent;
        }
        case HEX_RECORD_START_SEGMENT_ADDRESS:
        case HEX_RECORD_START_LINEAR_ADDRESS:
            return 0;
        case HEX_RECORD_EXTENDED_SEGMENT_ADDRESS:
        case HEX_RECORD_EXTENDED_LINEAR_ADDRESS:
            context.ext_address = hex_base_address(record, flash_group_of(context.chip.family).ela_mask);
            return 0;
        default:
            note(context, {.kind = FLASH_NOTE_UNKNOWN_RECORD_TYPE, .record_type = record.record_type});
            return 0;
    }
}
