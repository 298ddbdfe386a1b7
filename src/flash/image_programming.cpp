/*
 * Feeds an open image line by line to the context's program_hex_line, which gathers and sends the
 * blocks, and shows progress by line count.
 */
#include "flash/image_programming.h"

#include "common/console.h"
#include "flash/flash_console.h"
#include "common/clock.h"

namespace {

constexpr uint32_t PERCENT_PERIOD_MS = 499;

}  // namespace

int program_image_lines(programming_context& context, fw_file& file, uint32_t code, uint8_t bank,
                        bool little_endian) {
    static hex_record record;
    print_percent(0);
    uint32_t last_percent = 0;
    bool printed = false;
    for (;;) {
        // The parsed record serves only this read; program_hex_line parses file.line again.
        const hex_read_result read = read_hex_record(file, record);
        if (read == HEX_READ_END) {
            break;
        }
        // A line that is not a record (the file changed since it was
        // checked) fails in program_hex_line with its message.
        const int status =
            context.ops->program_hex_line(context, code, bank, file.line, HEX_LINE_CAPACITY, little_endian);
        if (status != 0) {
            return status;
        }
        const uint32_t now = ex_get_tick_count();
        if (!printed || now - last_percent > PERCENT_PERIOD_MS) {
            print_percent(percent_of(file.line_number, file.line_count));
            last_percent = now;
            printed = true;
        }
    }
    if (!file.ended) {
        console_printf("\nImage file has no end-of-file record.\n");
        return 2;
    }
    return 0;
}
