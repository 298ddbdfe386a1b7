#include "flash/image_programming.h"

#include "common/console.h"
#include "flash/flash_console.h"
#include "common/clock.h"

namespace {

constexpr uint32_t PERCENT_PERIOD_MS = 499;

}  // namespace

int program_image_lines(programming_context& context, fw_file& file, uint32_t code, uint8_t bank,
                        bool little_endian) {
    static char line[HEX_LINE_CAPACITY];
    print_percent(0);
    uint32_t handled = 0;
    uint32_t last_percent = 0;
    bool printed = false;
    while (read_hex_line(file.file, line)) {
        const int status =
            context.ops->program_hex_line(context, code, bank, line, HEX_LINE_CAPACITY, little_endian);
        if (status != 0) {
            return status;
        }
        ++handled;
        const uint32_t now = ex_get_tick_count();
        if (!printed || now - last_percent > PERCENT_PERIOD_MS) {
            print_percent(percent_of(handled, file.line_count));
            last_percent = now;
            printed = true;
        }
    }
    if (context.end_of_file == 0) {
        flash_operation flush = make_flash_operation(code, bank);
        const int sent = run_with_retries(context, &flush);
        if (sent != 0) {
            return sent;
        }
        console_printf("\nImage file has no end-of-file record.\n");
        return 2;
    }
    return 0;
}
