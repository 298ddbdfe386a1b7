#include "flash/flash_report_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "flash/intel_hex.h"
#include "protocol/result_codes.h"

namespace {

// Room for every note of a path up to PATH_MAX; a longer piece is formatted
// into memory of its own.
constexpr size_t PIECE_CAPACITY = 4096 + 256;
constexpr size_t IDENTITY_CAPACITY = 96;

size_t put(char* text, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
size_t put(char* text, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, capacity, format, args);
    va_end(args);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

double seconds(uint32_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

// The incompatibility line, then "Chip : " and "Image: " with both identities.
size_t put_incompatible(const flash_note& note, char* text, size_t capacity) {
    char chip[IDENTITY_CAPACITY];
    char image[IDENTITY_CAPACITY];
    const size_t chip_length = format_fw_identity(note.chip, chip, sizeof chip);
    const size_t image_length = format_fw_identity(note.image, image, sizeof image);
    return put(text, capacity,
               "Operation Failed - You are trying to load a non compatible image into chip\nChip : %.*sImage: %.*s",
               static_cast<int>(chip_length), chip, static_cast<int>(image_length), image);
}

size_t put_line_fault(const flash_note& note, char* text, size_t capacity) {
    char fault[64];
    describe_hex_fault(note.fault, note.record_type, fault, sizeof fault);
    return put(text, capacity, "Image file '%s', line %u: %s\n", note.path, note.count, fault);
}

}  // namespace

int percent_of(uint32_t done, uint32_t total) {
    if (total == 0) {
        return 0;
    }
    return static_cast<int>(static_cast<float>(done) / static_cast<float>(total) * 100.0f);
}

size_t format_flash_progress(const flash_progress& progress, char* text, size_t capacity) {
    return put(text, capacity, "\r%d%%", flash_percent(progress));
}

size_t format_flash_note(const flash_note& note, char* text, size_t capacity) {
    const flash_difference& d = note.difference;
    switch (note.kind) {
        case FLASH_NOTE_ERASE_STARTED: return put(text, capacity, "Erase started...\n");
        case FLASH_NOTE_BURN_STARTED: return put(text, capacity, "Burn started...\n");
        case FLASH_NOTE_VERIFY_STARTED: return put(text, capacity, "Verify started...\n");
        case FLASH_NOTE_IRAM_LOAD_STARTED: return put(text, capacity, "IRAM load started...\n");
        case FLASH_NOTE_LEAF_LOAD_STARTED: return put(text, capacity, "\nUPT Leaves loading started...\n");
        case FLASH_NOTE_ELAPSED: return put(text, capacity, "\nTime elapsed: %.3f seconds\n", seconds(note.ms));
        case FLASH_NOTE_LEAVES_SUMMARY:
            return put(text, capacity, "\n %d out of %d leaves loaded successfully. Time elapsed: %.3f seconds\n",
                       static_cast<int>(note.count), static_cast<int>(note.total), seconds(note.ms));
        case FLASH_NOTE_NO_TRANSPORT:
            return put(text, capacity, "Operation Failed - Failed to get transport for devIdx 0x%x\n", note.device);
        case FLASH_NOTE_NO_LOAD_TRANSPORT:
            return put(text, capacity, "Failed to get transport for specified devIdx 0x%x\n", note.device);
        case FLASH_NOTE_POLL_WAIT:
            return put(text, capacity, "Waiting %u ms before next polling. %u/%u pollings remaining\n", note.ms,
                       note.count, note.total);
        case FLASH_NOTE_POLLING_FAILED: return put(text, capacity, "Operation Failed - Polling chip failed\n");
        case FLASH_NOTE_RETRY_POLL: return put(text, capacity, "Polling %s\n", note.succeeded ? "succeeded" : "failed");
        case FLASH_NOTE_FILE_NOT_OPENED: return put(text, capacity, "Failed to open FW file '%s' \n", note.path);
        case FLASH_NOTE_UNKNOWN_EXTENSION:
            return put(text, capacity, "Invalid FW file extension - '%s'; HEX format will be used. \n", note.text);
        case FLASH_NOTE_IMAGE_LINE_FAULT: return put_line_fault(note, text, capacity);
        case FLASH_NOTE_IMAGE_WITHOUT_END:
            return put(text, capacity, "Image file '%s' has no end-of-file record\n", note.path);
        case FLASH_NOTE_IMAGE_NOT_DESCRIBED: return put(text, capacity, "Failed to parse FW image file '%s'", note.path);
        case FLASH_NOTE_UPT_NOT_DESCRIBED: return put(text, capacity, "Failed to parse UPT file '%s'", note.path);
        case FLASH_NOTE_BANK_FIELD_DROPPED:
            return put(text, capacity,
                       "Warning: Cannot parse %s of bank %u, which cannot fit into maximum supported %zu banks\n",
                       note.text, note.count, static_cast<size_t>(note.total));
        case FLASH_NOTE_BANK_HEADER_DROPPED:
            return put(text, capacity,
                       "Warning: Cannot parse MagicNumber or UPT info of bank %u, which cannot fit into maximum "
                       "supported %zu banks\n",
                       note.count, static_cast<size_t>(note.total));
        case FLASH_NOTE_VALIDATION_SKIPPED:
            return put(text, capacity, "Validation of Quorin image skipped due to custom EPROM leaf address set\n");
        case FLASH_NOTE_INCOMPATIBLE: return put_incompatible(note, text, capacity);
        case FLASH_NOTE_IRAM_NOT_WAITING:
            return put(text, capacity,
                       "Operation Failed - IRAM loading is available for GEN3 Chips in 'Wait State' only\n");
        case FLASH_NOTE_BLOCK_SIZE_TOO_LARGE:
            return put(text, capacity,
                       "\nWarning: Data block size '%d' does not fit one request; block size '%d' will be used "
                       "instead\n",
                       note.requested, static_cast<int>(note.count));
        case FLASH_NOTE_BLOCK_SIZE_INVALID:
            return put(text, capacity,
                       "\nWarning: Invalid data block size '%d' ; default block size '%d' will be used instead\n"
                       "Data block size value must be valid for condition '(size >= 4) && (size %% 4 == 0) && "
                       "(size <= ZEQ_FLASH_MAX_DATA_BLOCK_SIZE)'\n",
                       note.requested, static_cast<int>(note.count));
        case FLASH_NOTE_RANGES_TOGETHER:
            return put(text, capacity, "Image include and exclude ranges are not supported together.\n");
        case FLASH_NOTE_RANGE_MISALIGNED:
            return put(text, capacity,
                       "Both offset 0x%08x and size 0x%08x for partial programming must be multiple of %zu\n",
                       note.address, note.size, static_cast<size_t>(note.total));
        case FLASH_NOTE_RANGES_CONFLICT:
            return put(text, capacity, "\nPartial programming is configured incorrectly.\n");
        case FLASH_NOTE_REQUEST_REFUSED:
            return put(text, capacity, "ZEQ code: %08X (%s)\n", static_cast<uint32_t>(note.result_code),
                       result_code_name(note.result_code));
        case FLASH_NOTE_ATTEMPT_FAILED:
            return put(text, capacity, "\nAttempt %u out of %u is failed.\n", note.count, note.total);
        case FLASH_NOTE_STATUS_READ_FAILED:
            return put(text, capacity,
                       "Warning: Read flash status has failed for last %u ms, yet %u ms remaining. Waiting %u ms "
                       "before next attempt\n",
                       note.ms, note.remaining_ms, note.pause_ms);
        case FLASH_NOTE_STATUS_UNREADABLE:
            return put(text, capacity,
                       "Error: Read flash status has failed multiple times for more than %u ms. Aborting Erase.\n",
                       note.ms);
        case FLASH_NOTE_NO_OPERATION: return put(text, capacity, "\nContext of operation is not initialized \n");
        case FLASH_NOTE_UNKNOWN_OPERATION: return put(text, capacity, "\nUnknown code of operation \n");
        case FLASH_NOTE_NO_STATUS_HANDLER:
            return put(text, capacity, "\nHandler of read flash status operation is not set \n");
        case FLASH_NOTE_NO_IRAM_HANDLER: return put(text, capacity, "\nHandler of iram operation is not set \n");
        case FLASH_NOTE_NO_FLASH_HANDLER: return put(text, capacity, "\nHandler of flash operation is not set \n");
        case FLASH_NOTE_BURN_FAILED: return put(text, capacity, "\nBurn failed at address 0x%08X. \n", note.address);
        case FLASH_NOTE_READ_FAILED: return put(text, capacity, "\nRead failed at address 0x%08X. \n", note.address);
        case FLASH_NOTE_VERIFY_DIFFERENCE:
            return put(text, capacity, "\nVerify failed at address 0x%08X. Expected: 0x%02X  Actual: 0x%02X. \n",
                       d.address, d.expected, d.actual);
        case FLASH_NOTE_IRAM_WRITE_FAILED:
            return put(text, capacity, "\nIram load failed at address 0x%08X. \n", note.address);
        case FLASH_NOTE_OUT_OF_BLOCK:
            return put(text, capacity, "\nHex register address 0x%08X is out of block. Expected: 0x%08X \n",
                       note.address, note.expected_address);
        case FLASH_NOTE_NOT_A_RECORD: return put(text, capacity, "\nFailed to parse Hex record.\n");
        case FLASH_NOTE_UNKNOWN_RECORD_TYPE:
            return put(text, capacity, "\nUnknown Hex Record Type: 0x%02X\n", note.record_type);
        case FLASH_NOTE_NO_END_OF_FILE: return put(text, capacity, "\nImage file has no end-of-file record.\n");
        case FLASH_NOTE_ERASE_FAILED: return put(text, capacity, "Operation Failed - Failed to Erase chip\n");
        case FLASH_NOTE_IRAM_INIT_FAILED: return put(text, capacity, "Operation Failed - Failed to initialize IRAM\n");
        case FLASH_NOTE_IRAM_LOAD_FAILED: return put(text, capacity, "Operation Failed - Failed to write IRAM\n");
        case FLASH_NOTE_IRAM_ACTIVATE_FAILED:
            return put(text, capacity, "Operation Failed - Failed to activate IRAM\n");
        case FLASH_NOTE_LEAF_LOADED:
            return put(text, capacity, "Leaf 0x%08X loaded with %3d bytes \n", note.address,
                       static_cast<int>(note.size));
        case FLASH_NOTE_LEAF_REFUSED:
            return put(text, capacity, "Failed to load Leaf 0x%08X with %3d bytes. ZEQ code: 0x%08X \n", note.address,
                       static_cast<int>(note.size), static_cast<uint32_t>(note.result_code));
        case FLASH_NOTE_UPT_NOT_PARSED: return put(text, capacity, "Operation Failed - Failed to Parse UPT file\n");
        case FLASH_NOTE_KIND_COUNT: break;
    }
    if (capacity > 0) {
        text[0] = '\0';
    }
    return 0;
}

void write_flash_note(const flash_note& note, flash_text_writer write, void* context) {
    char text[PIECE_CAPACITY];
    const size_t length = format_flash_note(note, text, sizeof text);
    if (length < sizeof text) {
        if (length > 0) {
            write(text, length, context);
        }
        return;
    }
    char* whole = static_cast<char*>(malloc(length + 1));
    if (whole == nullptr) {
        write(text, sizeof text - 1, context);
        return;
    }
    (void)format_flash_note(note, whole, length + 1);
    write(whole, length, context);
    free(whole);
}

void write_flash_progress(const flash_progress& progress, flash_text_writer write, void* context) {
    char text[32];
    const size_t length = format_flash_progress(progress, text, sizeof text);
    write(text, length < sizeof text ? length : sizeof text - 1, context);
}
