#include "report/flash_record.h"

#include <cstring>

#include "common/text_copy.h"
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
        copy_cut_text(flash.image_path, request.file_name);
        // The file as it is now, read whole: a file that cannot be read has no hash.
        flash.image_hashed = sha256_file(request.file_name, flash.image_sha256, flash.image_size);
    }
    if (result.chip_read) {
        record_identity(record.chip, result.chip);
    }
    flash.block_size = result.block_size > 0 ? static_cast<int32_t>(result.block_size) : -1;
    flash.bytes_written = result.bytes_written;
    flash.retries = result.retries;
    flash.elapsed_ms = result.elapsed_ms;
    const size_t stages = result.stage_count < RECORD_STAGES_MAX ? result.stage_count : RECORD_STAGES_MAX;
    for (size_t i = 0; i < stages; ++i) {
        flash.stages[i] = record_stage_time{.stage = result.stages[i].stage, .ms = result.stages[i].ms};
    }
    flash.stage_count = stages;
    flash.differs = result.differs;
    flash.difference = result.difference;
    flash.leaves_loaded = result.leaves_loaded;
    flash.leaves_seen = result.leaves_seen;
    if (result.status == 0) {
        return;
    }
    const record_stage stage = result.cancelled ? RECORD_STAGE_CANCELLED : record_stage_of_flash(result.failed_stage);
    // A call that failed in none of its own stages (its port did not open)
    // leaves the error to whoever recorded it.
    if (stage == RECORD_STAGE_NONE) {
        return;
    }
    // A stopped call's last request was cut short by the stop: its code says
    // nothing of the chip.
    if (result.result_code != 0 && !result.cancelled) {
        record_failure_code(record.error, stage, result.result_code, result.timed_out);
    } else {
        record_failure(record.error, stage);
    }
}
