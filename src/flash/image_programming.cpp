#include "flash/image_programming.h"

#include "common/clock.h"

namespace {

constexpr uint32_t PERCENT_PERIOD_MS = 499;

}  // namespace

int program_image_lines(programming_context& context, fw_file& file, uint32_t code, uint8_t bank,
                        bool little_endian) {
    const flash_report& report = *context.call.report;
    const flash_stage stage = code == FLASH_OP_VERIFY ? FLASH_STAGE_VERIFY : FLASH_STAGE_PROGRAM;
    report_progress(report, stage, 0, file.line_count, 0, file.byte_count);
    hex_record record;
    uint32_t last_percent = 0;
    bool reported = false;
    for (;;) {
        // A stop comes between two lines, so between two blocks.
        if (flash_call_stopped(context)) {
            return 2;
        }
        const hex_read_result read = read_hex_record(file, record);
        if (read == HEX_READ_END) {
            break;
        }
        // A line that is not a record (the file changed since it was
        // checked) fails in program_hex_line with its note.
        const int status =
            context.ops->program_hex_line(context, code, bank, file.line, HEX_LINE_CAPACITY, little_endian);
        if (status != 0) {
            return status;
        }
        const uint32_t now = ex_get_tick_count();
        if (!reported || now - last_percent > PERCENT_PERIOD_MS) {
            report_progress(report, stage, file.line_number, file.line_count, file.bytes_read, file.byte_count);
            last_percent = now;
            reported = true;
        }
    }
    if (!file.ended && !context.call.result->cancelled) {
        report_note(report, {.kind = FLASH_NOTE_NO_END_OF_FILE});
        return 2;
    }
    return 0;
}
