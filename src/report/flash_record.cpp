#include "report/flash_record.h"

#include <cstring>

#include "report/sha256.h"

void record_flash_call(run_record& record, const char* operation, const flash_request& request,
                       const flash_result& result) {
    record_flash& flash = record.flash;
    flash.present = true;
    flash.operation = operation;
    const bool load = strcmp(operation, "load") == 0;
    flash.bank = load ? -1 : request.bank;
    flash.has_image = request.file_name != nullptr && request.file_name[0] != '\0' && strcmp(operation, "erase") != 0;
    if (flash.has_image) {
        const size_t length = strnlen(request.file_name, sizeof flash.image_path - 1);
        memcpy(flash.image_path, request.file_name, length);
        flash.image_path[length] = '\0';
        flash.image_hashed = sha256_file(request.file_name, flash.image_sha256, flash.image_size);
    }
    flash.block_size = -1;
    flash.retries = result.retries;
    flash.elapsed_ms = result.elapsed_ms;
    flash.differs = result.differs;
    flash.difference = result.difference;
    flash.leaves_loaded = result.leaves_loaded;
    flash.leaves_seen = result.leaves_seen;
    if (result.status != 0) {
        const record_stage stage = result.cancelled ? RECORD_STAGE_CANCELLED : record_stage_of_flash(result.failed_stage);
        if (result.result_code != 0) {
            record_failure_code(record.error, stage, result.result_code, result.timed_out);
        } else {
            record_failure(record.error, stage);
        }
    }
}
