// Console output. Standard output is unbuffered, so every message and every
// composed line is formatted into a buffer first and written with one call:
// what a user or a script reads never arrives in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

// Receives a piece of text exactly as it would have been written to stdout,
// one call per write: how a program that runs the engine in-process (the
// shared library) takes a port's text.
using console_sink = void (*)(const char* text, size_t length, void* context);

// Where an object's text goes: to sink with its context, or to stdout when
// sink is null. A port carries one, and everything it prints goes there.
struct console_out {
    console_sink sink;
    void* context;
};

// Sees every write to stdout before it is made (a run's record keeps a copy
// of what the run printed); false drops the write. One per process: there is
// one stdout. Null: no copy.
using console_copy_hook = bool (*)(const char* text, size_t length, void* context);
void set_console_copy(console_copy_hook hook, void* context);

// printf-style message to out, in one call.
void out_printf(const console_out& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Bytes to out as they are, in one call.
void out_write(const console_out& out, const char* text, size_t length);

// printf-style message, written to stdout in one write.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes bytes to stdout as they are, in one call.
void console_write(const char* text, size_t length);

// A line composed piece by piece and written once.
struct text_line {
    static constexpr size_t CAPACITY = 16384;
    char text[CAPACITY];
    size_t length;
    bool truncated;  // something did not fit; the line is cut, never overrun
};

void line_reset(text_line& line);
void line_append(text_line& line, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends each byte as "%02X".
void line_append_hex(text_line& line, const uint8_t* bytes, size_t count);
// Writes the line to stdout in one call and resets it.
void line_write(text_line& line);
// Writes the line to out in one call and resets it.
void line_write(const console_out& out, text_line& line);
