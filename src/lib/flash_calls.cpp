// kestrum_erase, kestrum_burn, kestrum_verify and kestrum_load: the flash
// calls of the engine on the session's slot. Their events reach the session
// as the tool prints them (the text of every event to the message callback,
// the percentage of every progress event to the progress callback), and the
// error comes from the call's result record.
#include "flash/flash_report_text.h"
#include "flash/flash_sequences.h"
#include "lib/session.h"

namespace {

// Where one call's events go.
struct session_flash_report {
    kestrum_session* session;
    kestrum_progress_fn progress;
    void* progress_user;
};

void write_to_session(const char* text, size_t length, void* context) {
    const kestrum_session& session = *static_cast<const kestrum_session*>(context);
    if (session.on_message != nullptr) {
        session.on_message(text, length, session.message_user);
    }
}

void note_to_session(void* context, const flash_note& note) {
    const session_flash_report& report = *static_cast<const session_flash_report*>(context);
    write_flash_note(note, write_to_session, report.session);
}

// The piece first, then the percentage, as the tool's "\r<n>%" arrives.
void progress_to_session(void* context, const flash_progress& progress) {
    const session_flash_report& report = *static_cast<const session_flash_report*>(context);
    write_flash_progress(progress, write_to_session, report.session);
    if (report.progress != nullptr) {
        report.progress(flash_percent(progress), report.progress_user);
    }
}

// The error of a flash call that did not succeed.
int error_of_flash(flash_op_code operation, const flash_result& result) {
    if (operation == FLASH_OP_VERIFY && result.differs) {
        return KESTRUM_ERROR_VERIFY;
    }
    if (result.failed_stage == FLASH_STAGE_CHIP_POLL && result.timed_out) {
        return KESTRUM_ERROR_TIMEOUT;
    }
    return KESTRUM_ERROR_FAILED;
}

int run_flash_call(kestrum_session* session, const kestrum_dest* dest, flash_op_code operation, uint8_t bank,
                   const char* file, const kestrum_flash_options* options) {
    call_scope scope(session);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    if (operation != FLASH_OP_ERASE && file == nullptr) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    const kestrum_flash_options defaults{};
    const kestrum_flash_options& given = options != nullptr ? *options : defaults;
    if (given.block_size < 0) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    session_flash_report target{.session = session, .progress = given.progress, .progress_user = given.progress_user};
    const flash_report report{.context = &target, .progress = progress_to_session, .note = note_to_session};
    // The image is checked whole before the chip is asked anything: a damaged
    // file writes nothing.
    if (operation != FLASH_OP_ERASE && flash_check_image(file, report).status != 0) {
        return KESTRUM_ERROR_FAILED;
    }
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
    flash_result result{};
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
    return result.status == 0 ? KESTRUM_OK : error_of_flash(operation, result);
}

}  // namespace

extern "C" KESTRUM_API int kestrum_erase(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                         const kestrum_flash_options* options) {
    return run_flash_call(session, dest, FLASH_OP_ERASE, bank, nullptr, options);
}

extern "C" KESTRUM_API int kestrum_burn(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                        const char* file, const kestrum_flash_options* options) {
    return run_flash_call(session, dest, FLASH_OP_BURN, bank, file, options);
}

extern "C" KESTRUM_API int kestrum_verify(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                          const char* file, const kestrum_flash_options* options) {
    return run_flash_call(session, dest, FLASH_OP_VERIFY, bank, file, options);
}

extern "C" KESTRUM_API int kestrum_load(kestrum_session* session, const kestrum_dest* dest, const char* file,
                                        const kestrum_flash_options* options) {
    return run_flash_call(session, dest, FLASH_OP_LOAD, 0, file, options);
}

extern "C" KESTRUM_API int kestrum_erase_ex(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                            const kestrum_flash_options* options, const kestrum_flash_extras*) {
    return run_flash_call(session, dest, FLASH_OP_ERASE, bank, nullptr, options);
}

extern "C" KESTRUM_API int kestrum_burn_ex(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                           const char* file, const kestrum_flash_options* options,
                                           const kestrum_flash_extras*) {
    return run_flash_call(session, dest, FLASH_OP_BURN, bank, file, options);
}

extern "C" KESTRUM_API int kestrum_verify_ex(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                             const char* file, const kestrum_flash_options* options,
                                             const kestrum_flash_extras*) {
    return run_flash_call(session, dest, FLASH_OP_VERIFY, bank, file, options);
}

extern "C" KESTRUM_API int kestrum_load_ex(kestrum_session* session, const kestrum_dest* dest, const char* file,
                                           const kestrum_flash_options* options, const kestrum_flash_extras*) {
    return run_flash_call(session, dest, FLASH_OP_LOAD, 0, file, options);
}
