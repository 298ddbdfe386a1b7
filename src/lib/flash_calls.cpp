// kestrum_erase, kestrum_burn, kestrum_verify and kestrum_load: the flash
// commands of the engine on the session's slot, their progress taken from
// the percentages they print.
#include "commands/flash_commands.h"
#include "commands/load_command.h"
#include "flash/intel_hex.h"
#include "lib/session.h"

namespace {

// The common path of the four calls below: open the scope, check the arguments, check the image,
// run the engine's command and translate its outcome. Each check returns before the chip is erased
// or written.
int run_flash_command(kestrum_session* session, const kestrum_dest* dest, flash_op_code operation, uint8_t bank,
                      const char* file, const kestrum_flash_options* options) {
    call_scope scope(session);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    if (operation != FLASH_OP_ERASE && file == nullptr) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    const kestrum_flash_options defaults{};
    // A null options pointer behaves like a record of zeros: no progress callback, no ranges and
    // the default block size.
    const kestrum_flash_options& given = options != nullptr ? *options : defaults;
    if (given.block_size < 0) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    // The image is checked whole before the chip is asked anything: a damaged
    // file writes nothing.
    if (operation != FLASH_OP_ERASE && check_fw_file(file) != 0) {
        return KESTRUM_ERROR_FAILED;
    }
    // Attached only after the checks, so a call refused for its arguments or its image returns
    // without a progress report.
    scope.progress = given.progress;
    scope.progress_user = given.progress_user;
    // Zero in the public record means not given, which the engine writes as -1; a size such as 448
    // passes unchanged.
    const int32_t block_size = given.block_size == 0 ? -1 : given.block_size;
    const dest_address address = engine_dest(dest);
    int status = 2;
    switch (operation) {
        case FLASH_OP_ERASE:
            status = erase_command(session->devIdx, address, bank, given.eprom_leaf);
            break;
        // Burn and verify share one command, told apart by operation. Only this branch uses the
        // ranges; the load branch passes on neither bank, leaf nor ranges, so those options have
        // no effect there.
        case FLASH_OP_BURN:
        case FLASH_OP_VERIFY: {
            const partial_ranges ranges{
                .exclude_given = given.exclude_given != 0,
                .exclude_address = given.exclude_address,
                .exclude_size = given.exclude_size,
                .include_given = given.include_given != 0,
                .include_address = given.include_address,
                .include_size = given.include_size,
            };
            status = burn_verify_command(session->devIdx, address, operation, bank, file, block_size,
                                         given.eprom_leaf, ranges);
            break;
        }
        default:
            status = load_command(session->devIdx, address, file, block_size);
            break;
    }
    if (status == 0) {
        return KESTRUM_OK;
    }
    const call_outcome& outcome = scope.ended();
    // The order decides which error the caller sees: a verify that found a mismatch reports it
    // even if a timeout was seen as well. The operation is tested too, so the other commands never
    // return this code.
    if (operation == FLASH_OP_VERIFY && outcome.verify_mismatch) {
        return KESTRUM_ERROR_VERIFY;
    }
    // Both marks are needed; a timeout seen without a failed polling ends as the general failure.
    if (outcome.polling_failed && outcome.timeout_seen) {
        return KESTRUM_ERROR_TIMEOUT;
    }
    return KESTRUM_ERROR_FAILED;
}

}  // namespace

extern "C" KESTRUM_API int kestrum_erase(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                         const kestrum_flash_options* options) {
    // Erase is the one operation that may pass a null file, since both file checks skip it.
    return run_flash_command(session, dest, FLASH_OP_ERASE, bank, nullptr, options);
}

extern "C" KESTRUM_API int kestrum_burn(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                        const char* file, const kestrum_flash_options* options) {
    return run_flash_command(session, dest, FLASH_OP_BURN, bank, file, options);
}

extern "C" KESTRUM_API int kestrum_verify(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                          const char* file, const kestrum_flash_options* options) {
    return run_flash_command(session, dest, FLASH_OP_VERIFY, bank, file, options);
}

extern "C" KESTRUM_API int kestrum_load(kestrum_session* session, const kestrum_dest* dest, const char* file,
                                        const kestrum_flash_options* options) {
    // The bank is a filler here, because load_command takes none.
    return run_flash_command(session, dest, FLASH_OP_LOAD, 0, file, options);
}
