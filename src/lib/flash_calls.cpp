// kestrum_erase, kestrum_burn, kestrum_verify and kestrum_load, and their
// _ex forms: the flash calls of the engine on the session's port. Their
// events reach the session as the tool prints them (the text of every note
// to the message callback and the last message, the "\r<n>%" piece of every
// progress event to the message callback only), every progress event to the
// percentage callback and the typed event callback, and the error and the
// result record come from the call's result record.
#include "flash/flash_report_text.h"
#include "flash/flash_sequences.h"
#include "lib/session.h"
#include "report/flash_record.h"

namespace {

// The header's stages are the engine's.
constexpr bool same_stage(int library, flash_stage engine) {
    return library == static_cast<int>(engine);
}
static_assert(same_stage(KESTRUM_STAGE_NONE, FLASH_STAGE_NONE) && same_stage(KESTRUM_STAGE_CHIP_POLL, FLASH_STAGE_CHIP_POLL) &&
              same_stage(KESTRUM_STAGE_IMAGE_CHECK, FLASH_STAGE_IMAGE_CHECK) &&
              same_stage(KESTRUM_STAGE_FILE, FLASH_STAGE_FILE) && same_stage(KESTRUM_STAGE_RANGE, FLASH_STAGE_RANGE) &&
              same_stage(KESTRUM_STAGE_IDLE_WAIT, FLASH_STAGE_IDLE_WAIT) &&
              same_stage(KESTRUM_STAGE_PROGRAM, FLASH_STAGE_PROGRAM) &&
              same_stage(KESTRUM_STAGE_VERIFY, FLASH_STAGE_VERIFY));

// Where one call's events go.
struct session_flash_report {
    call_scope* scope;
    kestrum_progress_fn progress;
    void* progress_user;
    kestrum_progress_event_fn progress_event;
    void* progress_event_user;
    // What the image check found, from its notes.
    int image_fault;
    uint32_t image_line;
    uint8_t image_record_type;
    fw_identity chip;
    fw_identity image;
};

// The fault of an image-check note, as the header numbers it.
int image_fault_of(const flash_note& note) {
    switch (note.kind) {
        case FLASH_NOTE_IMAGE_LINE_FAULT:
            return static_cast<int>(note.fault);
        case FLASH_NOTE_IMAGE_WITHOUT_END:
            return KESTRUM_IMAGE_FAULT_NO_END;
        case FLASH_NOTE_IMAGE_NOT_DESCRIBED:
            return KESTRUM_IMAGE_FAULT_NOT_DESCRIBED;
        case FLASH_NOTE_UPT_NOT_DESCRIBED:
            return KESTRUM_IMAGE_FAULT_UPT_NOT_DESCRIBED;
        case FLASH_NOTE_INCOMPATIBLE:
            return KESTRUM_IMAGE_FAULT_INCOMPATIBLE;
        default:
            return KESTRUM_IMAGE_FAULT_NONE;
    }
}
constexpr bool same_fault(int library, hex_fault engine) {
    return library == static_cast<int>(engine);
}
static_assert(same_fault(KESTRUM_IMAGE_FAULT_NOT_RECORD, HEX_FAULT_NOT_RECORD) &&
                  same_fault(KESTRUM_IMAGE_FAULT_NOT_HEX_DIGIT, HEX_FAULT_NOT_HEX_DIGIT) &&
                  same_fault(KESTRUM_IMAGE_FAULT_LENGTH, HEX_FAULT_LENGTH) &&
                  same_fault(KESTRUM_IMAGE_FAULT_CHECKSUM, HEX_FAULT_CHECKSUM) &&
                  same_fault(KESTRUM_IMAGE_FAULT_UNKNOWN_TYPE, HEX_FAULT_UNKNOWN_TYPE) &&
                  same_fault(KESTRUM_IMAGE_FAULT_SHARED_WORD, HEX_FAULT_SHARED_WORD) &&
                  same_fault(KESTRUM_IMAGE_FAULT_SEGMENT_END, HEX_FAULT_SEGMENT_END),
              "the header's line faults are the reader's");

void write_to_scope(const char* text, size_t length, void* context) {
    out_write(static_cast<call_scope*>(context)->out, text, length);
}

void pass_to_scope(const char* text, size_t length, void* context) {
    static_cast<const call_scope*>(context)->pass_on(text, length);
}

void note_to_session(void* context, const flash_note& note) {
    session_flash_report& report = *static_cast<session_flash_report*>(context);
    write_flash_note(note, write_to_scope, report.scope);
    if (const int fault = image_fault_of(note); fault != KESTRUM_IMAGE_FAULT_NONE && report.image_fault == 0) {
        report.image_fault = fault;
        if (note.kind == FLASH_NOTE_IMAGE_LINE_FAULT) {
            report.image_line = note.count;
            report.image_record_type = note.record_type;
        }
        if (note.kind == FLASH_NOTE_INCOMPATIBLE) {
            report.chip = note.chip;
            report.image = note.image;
        }
    }
}

// The piece first, then the percentage, then the typed event, as the
// tool's "\r<n>%" arrives. An event callback that returns nonzero asks the
// call to stop, as kestrum_cancel() does.
void progress_to_session(void* context, const flash_progress& progress) {
    session_flash_report& report = *static_cast<session_flash_report*>(context);
    write_flash_progress(progress, pass_to_scope, report.scope);
    if (report.progress != nullptr) {
        report.progress(flash_percent(progress), report.progress_user);
    }
    if (report.progress_event != nullptr) {
        // ERASE's wait counts milliseconds; the image stages count bytes of the file.
        const bool in_bytes = progress.stage != FLASH_STAGE_IDLE_WAIT;
        const kestrum_progress_event event{
            .size = sizeof(kestrum_progress_event),
            .stage = static_cast<int>(progress.stage),
            .done = in_bytes ? progress.bytes_done : progress.done,
            .total = in_bytes ? progress.bytes_total : progress.total,
        };
        if (report.progress_event(&event, report.progress_event_user) != 0) {
            report.scope->session->cancel.store(true, std::memory_order_release);
        }
    }
}

// The error of a flash call that did not succeed.
int error_of_flash(flash_op_code operation, const flash_result& result) {
    if (result.cancelled) {
        return KESTRUM_ERROR_CANCELLED;
    }
    if (operation == FLASH_OP_VERIFY && result.differs) {
        return KESTRUM_ERROR_VERIFY;
    }
    if (result.failed_stage == FLASH_STAGE_CHIP_POLL && result.timed_out) {
        return KESTRUM_ERROR_TIMEOUT;
    }
    return KESTRUM_ERROR_FAILED;
}

void fill_result(const flash_result& engine, const session_flash_report& report, kestrum_flash_result& out) {
    const size_t size = out.size;
    out = kestrum_flash_result{};
    out.size = size;
    out.stage = static_cast<int>(engine.failed_stage);
    out.zeq_result = engine.result_code;
    out.timed_out = engine.timed_out ? 1 : 0;
    out.differs = engine.differs ? 1 : 0;
    out.verify_address = engine.difference.address;
    out.expected = engine.difference.expected;
    out.actual = engine.difference.actual;
    out.retries = engine.retries;
    out.elapsed_ms = engine.elapsed_ms;
    out.image_fault = report.image_fault;
    out.image_line = report.image_line;
    out.image_record_type = report.image_record_type;
    if (report.image_fault == KESTRUM_IMAGE_FAULT_INCOMPATIBLE) {
        fill_identity(report.chip, out.chip);
        fill_identity(report.image, out.image);
    }
}

// How the record names a flash call: the tool's keyword of the command and
// the record's name of the operation.
struct flash_call_names {
    const char* command;
    const char* operation;
};

flash_call_names names_of(flash_op_code operation) {
    switch (operation) {
        case FLASH_OP_ERASE:
            return {"ERASE", "erase"};
        case FLASH_OP_BURN:
            return {"BURN", "burn"};
        case FLASH_OP_VERIFY:
            return {"VERIFY", "verify"};
        default:
            return {"LOAD", "load"};
    }
}

int run_flash_call(kestrum_session* session, const kestrum_dest* dest, flash_op_code operation, uint8_t bank,
                   const char* file, const kestrum_flash_options* options, const kestrum_flash_extras* extras) {
    call_scope scope(session);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    if (operation != FLASH_OP_ERASE && file == nullptr) {
        return scope.done(KESTRUM_ERROR_ARGUMENT);
    }
    const kestrum_flash_options defaults{};
    const kestrum_flash_options& given = options != nullptr ? *options : defaults;
    if (given.block_size < 0) {
        return scope.done(KESTRUM_ERROR_ARGUMENT);
    }
    const kestrum_flash_extras no_extras{.size = sizeof(kestrum_flash_extras),
                                         .progress_event = nullptr,
                                         .progress_event_user = nullptr,
                                         .result = nullptr};
    const kestrum_flash_extras& extra = extras != nullptr ? *extras : no_extras;
    if (extra.size < sizeof(kestrum_flash_extras) ||
        (extra.result != nullptr && extra.result->size < sizeof(kestrum_flash_result))) {
        return scope.done(KESTRUM_ERROR_ARGUMENT);
    }
    session_flash_report target{.scope = &scope,
                                .progress = given.progress,
                                .progress_user = given.progress_user,
                                .progress_event = extra.progress_event,
                                .progress_event_user = extra.progress_event_user,
                                .image_fault = KESTRUM_IMAGE_FAULT_NONE,
                                .image_line = 0,
                                .image_record_type = 0,
                                .chip = {},
                                .image = {}};
    const flash_report report{.context = &target, .progress = progress_to_session, .note = note_to_session};
    const flash_request request{
        .device = session->devIdx,
        .dest = engine_dest(dest),
        .bank = bank,
        .file_name = file,
        .block_size = given.block_size == 0 ? -1 : given.block_size,
        .eprom_leaf = given.eprom_leaf,
        .ranges =
            {
                .exclude_given = given.exclude_given != 0,
                .exclude_address = given.exclude_address,
                .exclude_size = given.exclude_size,
                .include_given = given.include_given != 0,
                .include_address = given.include_address,
                .include_size = given.include_size,
            },
    };
    const flash_call_names names = names_of(operation);
    run_record& record = scope.record_as(names.command);
    flash_result result{};
    // The image is checked whole before the chip is asked anything: a damaged
    // file writes nothing.
    if (operation != FLASH_OP_ERASE) {
        result = flash_check_image(file, report);
    }
    if (result.status == 0) {
        switch (operation) {
            case FLASH_OP_ERASE:
                result = flash_erase(session->port, request, report);
                break;
            case FLASH_OP_BURN:
            case FLASH_OP_VERIFY:
                result = flash_burn_verify(session->port, operation, request, report);
                break;
            default:
                result = flash_load(session->port, request, report);
                break;
        }
    }
    record_flash_call(record, names.operation, request, result);
    if (extra.result != nullptr) {
        fill_result(result, target, *extra.result);
    }
    return scope.done(result.status == 0 ? KESTRUM_OK : error_of_flash(operation, result));
}

}  // namespace

extern "C" KESTRUM_API int kestrum_erase(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                         const kestrum_flash_options* options) {
    return run_flash_call(session, dest, FLASH_OP_ERASE, bank, nullptr, options, nullptr);
}

extern "C" KESTRUM_API int kestrum_burn(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                        const char* file, const kestrum_flash_options* options) {
    return run_flash_call(session, dest, FLASH_OP_BURN, bank, file, options, nullptr);
}

extern "C" KESTRUM_API int kestrum_verify(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                          const char* file, const kestrum_flash_options* options) {
    return run_flash_call(session, dest, FLASH_OP_VERIFY, bank, file, options, nullptr);
}

extern "C" KESTRUM_API int kestrum_load(kestrum_session* session, const kestrum_dest* dest, const char* file,
                                        const kestrum_flash_options* options) {
    return run_flash_call(session, dest, FLASH_OP_LOAD, 0, file, options, nullptr);
}

extern "C" KESTRUM_API int kestrum_erase_ex(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                            const kestrum_flash_options* options, const kestrum_flash_extras* extras) {
    return run_flash_call(session, dest, FLASH_OP_ERASE, bank, nullptr, options, extras);
}

extern "C" KESTRUM_API int kestrum_burn_ex(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                           const char* file, const kestrum_flash_options* options,
                                           const kestrum_flash_extras* extras) {
    return run_flash_call(session, dest, FLASH_OP_BURN, bank, file, options, extras);
}

extern "C" KESTRUM_API int kestrum_verify_ex(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                             const char* file, const kestrum_flash_options* options,
                                             const kestrum_flash_extras* extras) {
    return run_flash_call(session, dest, FLASH_OP_VERIFY, bank, file, options, extras);
}

extern "C" KESTRUM_API int kestrum_load_ex(kestrum_session* session, const kestrum_dest* dest, const char* file,
                                           const kestrum_flash_options* options, const kestrum_flash_extras* extras) {
    return run_flash_call(session, dest, FLASH_OP_LOAD, 0, file, options, extras);
}
