#include "commands/flash_report_printer.h"

#include "common/console.h"
#include "flash/flash_report_text.h"

namespace {

void write_to_console(const char* text, size_t length, void*) {
    console_write(text, length);
}

void print_progress(void*, const flash_progress& progress) {
    write_flash_progress(progress, write_to_console, nullptr);
}

void print_note(void*, const flash_note& note) {
    write_flash_note(note, write_to_console, nullptr);
}

constexpr flash_report CONSOLE_FLASH_REPORT{.context = nullptr, .progress = print_progress, .note = print_note};

}  // namespace

const flash_report& console_flash_report() {
    return CONSOLE_FLASH_REPORT;
}
