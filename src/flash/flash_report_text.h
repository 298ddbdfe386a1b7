// The text of the flash events, as kestrum prints them: one piece per event,
// byte for byte. The tool's printer writes the pieces to the console, the
// library hands them to a session's message callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flash/flash_report.h"

// Receives one piece of text, to be written in one call.
using flash_text_writer = void (*)(const char* text, size_t length, void* context);

// The whole-number part of done / total * 100 in single precision; 0 when total is 0.
[[nodiscard]] int percent_of(uint32_t done, uint32_t total);
[[nodiscard]] inline int flash_percent(const flash_progress& progress) {
    return percent_of(progress.done, progress.total);
}

// Formats the note into text (NUL-terminated, cut to capacity) and returns
// the length of the whole piece, as snprintf does.
size_t format_flash_note(const flash_note& note, char* text, size_t capacity);

// "\r%d%%" with the event's percentage.
size_t format_flash_progress(const flash_progress& progress, char* text, size_t capacity);

// Formats the note and hands the whole piece to write, however long (a
// very long path included).
void write_flash_note(const flash_note& note, flash_text_writer write, void* context);
void write_flash_progress(const flash_progress& progress, flash_text_writer write, void* context);
