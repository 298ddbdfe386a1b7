/*
 * Prints progress, elapsed time and the message that sets chip and image identities side by side.
 */
#include "flash/flash_console.h"

#include "common/console.h"
#include "common/clock.h"

void print_percent(int percent) {
    // The carriage return goes back to the line start, so each percentage overwrites the one
    // before.
    console_printf("\r%d%%", percent);
}

int percent_of(uint32_t part, uint32_t whole) {
    if (whole == 0) {
        return 0;
    }
    // Dividing in float first avoids the 32-bit overflow of part * 100; the cast drops the
    // fraction, so 2 of 3 gives 66.
    return static_cast<int>(static_cast<float>(part) / static_cast<float>(whole) * 100.0f);
}

void print_elapsed_since(uint32_t start) {
    const uint32_t elapsed = ex_get_tick_count() - start;
    console_printf("\nTime elapsed: %.3f seconds\n", static_cast<double>(elapsed) / 1000.0);
}

void print_incompatible(const fw_identity& chip, const fw_identity& image) {
    // Static storage keeps the 16 KiB buffer off the stack; calls share it, hence the reset below.
    static text_line line;
    char identity[96];
    line_reset(line);
    line_append(line, "Operation Failed - You are trying to load a non compatible image into chip\n");
    size_t length = format_fw_identity(chip, identity, sizeof identity);
    line_append(line, "Chip : %.*s", static_cast<int>(length), identity);
    length = format_fw_identity(image, identity, sizeof identity);
    line_append(line, "Image: %.*s", static_cast<int>(length), identity);
    line_write(line);
}
