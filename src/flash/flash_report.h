// What a flash call is asked, what it hands back and what it reports on its
// way: the request record, the result record, progress events and notes (the
// flash sequences' and the image readers' messages as records), and the
// report table through which a caller receives the events as they happen.
// The engine prints nothing; the tool's printer and the library turn the
// events into text with one formatter (flash/flash_report_text.h).
#pragma once

#include <cstdint>

#include "flash/intel_hex.h"
#include "protocol/fw_identity.h"
#include "protocol/zeq_types.h"

// The stages of a flash sequence, in their order, as a failure names them.
enum flash_stage : uint32_t {
    FLASH_STAGE_NONE = 0,     // nothing failed
    FLASH_STAGE_CHIP_POLL,    // no transport, or the chip's identity could not be read
    FLASH_STAGE_IMAGE_CHECK,  // the image is damaged, not described or not for this chip, or the chip takes no load
    FLASH_STAGE_FILE,         // the image file could not be opened
    FLASH_STAGE_RANGE,        // the partial ranges were refused
    FLASH_STAGE_IDLE_WAIT,    // the flash stayed busy, or its status could not be read
    FLASH_STAGE_PROGRAM,      // erasing, writing, loading the IRAM or the leaves failed
    FLASH_STAGE_VERIFY,       // a read-back failed or the flash differs from the image
};

// The optional ranges of partial programming.
struct partial_ranges {
    bool exclude_given;
    uint32_t exclude_address, exclude_size;
    bool include_given;
    uint32_t include_address, include_size;
};

// The values of one flash call.
struct flash_request {
    uint32_t device;        // how the messages name the port (its device index)
    dest_address dest;
    uint8_t bank;           // ERASE, BURN, VERIFY; 0xFF: the whole flash
    const char* file_name;  // BURN, VERIFY, LOAD
    int32_t block_size;     // -1: none given
    uint32_t eprom_leaf;    // 0: none given (the default leaf)
    partial_ranges ranges;  // BURN, VERIFY
};

// A byte of the flash that differs from the image.
struct flash_difference {
    uint32_t address;
    uint8_t expected;  // the image's byte
    uint8_t actual;    // the flash's byte
};

// The most stages a call goes through: each of them once.
constexpr uint32_t FLASH_STAGES_MAX = 8;

// A stage a call went through and the time it spent there.
struct flash_stage_time {
    flash_stage stage;
    uint32_t ms;
};

// How a flash call ended.
struct flash_result {
    int status;                 // 0, or 2
    flash_stage failed_stage;   // FLASH_STAGE_NONE when status is 0
    int32_t result_code;        // of the request that failed in the attempt that ended the call; 0 when none
    bool timed_out;             // that request waited out its time-out
    bool differs;               // a verify read found the flash unlike the image
    flash_difference difference;  // the last difference found
    uint32_t retries;           // attempts made again after a failed one
    uint32_t elapsed_ms;        // from the start line to the end; 0 when the call ended before it
    uint32_t leaves_loaded;     // LOAD of a UPT file: leaves written
    uint32_t leaves_seen;       // and leaves handed over
    bool cancelled;             // the port's owner asked it to stop: the call ended at a request boundary
    bool chip_read;             // the call's chip poll read the chip's identity
    fw_identity chip;           // that identity
    uint32_t block_size;        // the block size the image went in (BURN, VERIFY, IRAM LOAD); 0: none chosen
    uint64_t bytes_written;     // data the chip took: the blocks of BURN and of an IRAM LOAD (a word the
                                // image leaves partly open counts whole), the leaf values of a UPT LOAD
    uint32_t stage_count;
    flash_stage_time stages[FLASH_STAGES_MAX];  // in the order entered; the last one is where it ended
};

// How far a stage has come, in the unit of its stage: ERASE's wait for the
// flash (FLASH_STAGE_IDLE_WAIT) in milliseconds waited of its time-out;
// BURN, VERIFY and LOAD (FLASH_STAGE_PROGRAM, FLASH_STAGE_VERIFY) in lines
// read of the image's lines, and beside them in bytes of the image file
// read of its size (0 of 0 for ERASE's wait). A stage's first event has done
// 0, the last one of a stage that completed done == total.
struct flash_progress {
    flash_stage stage;
    uint32_t done;
    uint32_t total;
    uint64_t bytes_done;
    uint64_t bytes_total;
};

// What a note says; the members of flash_note each kind fills are named.
enum flash_note_kind : uint32_t {
    // The start and end of a sequence.
    FLASH_NOTE_ERASE_STARTED,
    FLASH_NOTE_BURN_STARTED,
    FLASH_NOTE_VERIFY_STARTED,
    FLASH_NOTE_IRAM_LOAD_STARTED,
    FLASH_NOTE_LEAF_LOAD_STARTED,
    FLASH_NOTE_ELAPSED,          // ms
    FLASH_NOTE_LEAVES_SUMMARY,   // count (loaded), total (handed over), ms
    // The chip poll.
    FLASH_NOTE_NO_TRANSPORT,       // device
    FLASH_NOTE_NO_LOAD_TRANSPORT,  // device (LOAD's wording)
    FLASH_NOTE_POLL_WAIT,          // ms, count (pollings remaining), total (pollings)
    FLASH_NOTE_POLLING_FAILED,
    FLASH_NOTE_RETRY_POLL,         // succeeded
    // The image and its file.
    FLASH_NOTE_FILE_NOT_OPENED,        // path
    FLASH_NOTE_UNKNOWN_EXTENSION,      // text (the extension)
    FLASH_NOTE_IMAGE_LINE_FAULT,       // path, count (line number), fault, record_type
    FLASH_NOTE_IMAGE_WITHOUT_END,      // path
    FLASH_NOTE_IMAGE_NOT_DESCRIBED,    // path
    FLASH_NOTE_UPT_NOT_DESCRIBED,      // path
    FLASH_NOTE_BANK_FIELD_DROPPED,     // text (the field), count (bank number), total (banks kept)
    FLASH_NOTE_BANK_HEADER_DROPPED,    // count (bank number), total (banks kept)
    FLASH_NOTE_VALIDATION_SKIPPED,
    FLASH_NOTE_INCOMPATIBLE,           // chip, image
    FLASH_NOTE_IRAM_NOT_WAITING,
    // Block size and partial ranges.
    FLASH_NOTE_BLOCK_SIZE_TOO_LARGE,   // requested, count (the size used)
    FLASH_NOTE_BLOCK_SIZE_INVALID,     // requested, count (the size used)
    FLASH_NOTE_RANGES_TOGETHER,
    FLASH_NOTE_RANGE_MISALIGNED,       // address (offset), size, total (the alignment)
    FLASH_NOTE_RANGES_CONFLICT,
    // Requests, attempts and the flash status.
    FLASH_NOTE_REQUEST_REFUSED,        // result_code
    FLASH_NOTE_ATTEMPT_FAILED,         // count (attempt), total (attempts)
    FLASH_NOTE_STATUS_READ_FAILED,     // ms (since the last good read), remaining_ms, pause_ms
    FLASH_NOTE_STATUS_UNREADABLE,      // ms (the limit)
    FLASH_NOTE_NO_OPERATION,
    FLASH_NOTE_UNKNOWN_OPERATION,
    FLASH_NOTE_NO_STATUS_HANDLER,
    FLASH_NOTE_NO_IRAM_HANDLER,
    FLASH_NOTE_NO_FLASH_HANDLER,
    // Blocks and image lines.
    FLASH_NOTE_BURN_FAILED,            // address (the block's)
    FLASH_NOTE_READ_FAILED,            // address (the block's)
    FLASH_NOTE_VERIFY_DIFFERENCE,      // difference
    FLASH_NOTE_IRAM_WRITE_FAILED,      // address (the block's)
    FLASH_NOTE_OUT_OF_BLOCK,           // address, expected_address
    FLASH_NOTE_NOT_A_RECORD,
    FLASH_NOTE_UNKNOWN_RECORD_TYPE,    // record_type
    FLASH_NOTE_NO_END_OF_FILE,
    // How a stage failed, and the leaves of a UPT file.
    FLASH_NOTE_ERASE_FAILED,
    FLASH_NOTE_IRAM_INIT_FAILED,
    FLASH_NOTE_IRAM_LOAD_FAILED,
    FLASH_NOTE_IRAM_ACTIVATE_FAILED,
    FLASH_NOTE_LEAF_LOADED,            // address (the leaf), size
    FLASH_NOTE_LEAF_REFUSED,           // address (the leaf), size, result_code
    FLASH_NOTE_UPT_NOT_PARSED,
    FLASH_NOTE_KIND_COUNT
};

// One thing a flash call or an image reader has to say, as it happens,
// filled by name. Members a kind does not name stay zero.
struct flash_note {
    flash_note_kind kind;
    uint32_t address = 0;
    uint32_t expected_address = 0;
    uint32_t size = 0;
    uint32_t count = 0;
    uint32_t total = 0;
    uint32_t ms = 0;
    uint32_t remaining_ms = 0;
    uint32_t pause_ms = 0;
    uint32_t device = 0;
    int32_t requested = 0;
    int32_t result_code = 0;
    bool succeeded = false;
    uint8_t record_type = 0;
    hex_fault fault = HEX_FAULT_NONE;
    flash_difference difference{};
    const char* path = nullptr;
    const char* text = nullptr;
    fw_identity chip{};
    fw_identity image{};
};

// Where a flash call reports, filled by name. Both members are optional (a
// null member: that event goes nowhere) and are called synchronously, in
// the order of the events, from inside the call.
struct flash_report {
    void* context;  // handed to both members
    void (*progress)(void* context, const flash_progress& progress);
    void (*note)(void* context, const flash_note& note);
};

// A table that reports nothing.
inline constexpr flash_report SILENT_FLASH_REPORT{.context = nullptr, .progress = nullptr, .note = nullptr};

inline void report_note(const flash_report& report, const flash_note& note) {
    if (report.note != nullptr) {
        report.note(report.context, note);
    }
}

inline void report_progress(const flash_report& report, flash_stage stage, uint32_t done, uint32_t total,
                            uint64_t bytes_done = 0, uint64_t bytes_total = 0) {
    if (report.progress != nullptr) {
        report.progress(report.context, flash_progress{.stage = stage,
                                                       .done = done,
                                                       .total = total,
                                                       .bytes_done = bytes_done,
                                                       .bytes_total = bytes_total});
    }
}
