#include "common/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Who sees a copy of every write to stdout: the process has one stdout.
struct console_copy_state {
    console_copy_hook hook;
    void* context;
};
constinit console_copy_state g_console_copy{.hook = nullptr, .context = nullptr};

}  // namespace

void set_console_copy(console_copy_hook hook, void* context) {
    g_console_copy = console_copy_state{.hook = hook, .context = context};
}

void console_write(const char* text, size_t length) {
    if (length == 0) {
        return;
    }
    if (g_console_copy.hook != nullptr && !g_console_copy.hook(text, length, g_console_copy.context)) {
        return;
    }
    fwrite(text, 1, length, stdout);
}

void out_write(const console_out& out, const char* text, size_t length) {
    if (length == 0) {
        return;
    }
    if (out.sink != nullptr) {
        out.sink(text, length, out.context);
    } else {
        console_write(text, length);
    }
}

namespace {

void out_vprintf(const console_out& out, const char* format, va_list args) {
    char buffer[text_line::CAPACITY];
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) {
        out_write(out, buffer, static_cast<size_t>(n));
    } else if (n >= 0) {
        // A message longer than the buffer (a very long argument echoed back)
        // is written whole rather than cut.
        char* whole = nullptr;
        int length = vasprintf(&whole, format, again);
        if (length >= 0) {
            out_write(out, whole, static_cast<size_t>(length));
            free(whole);
        }
    }
    va_end(again);
}

}  // namespace

void out_printf(const console_out& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    out_vprintf(out, format, args);
    va_end(args);
}

void console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    out_vprintf(console_out{}, format, args);
    va_end(args);
}

void line_reset(text_line& line) {
    line.length = 0;
    line.truncated = false;
    line.text[0] = '\0';
}

void line_append(text_line& line, const char* format, ...) {
    // Room includes the terminating null; length stays at most CAPACITY - 1, so room is at least
    // 1.
    size_t room = text_line::CAPACITY - line.length;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line.text + line.length, room, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    if (static_cast<size_t>(n) >= room) {
        // vsnprintf returns the full length wanted, not what it stored: with room 10 and n 15,
        // nine characters and the null are kept.
        line.length = text_line::CAPACITY - 1;
        line.truncated = true;
    } else {
        line.length += static_cast<size_t>(n);
    }
}

void line_append_hex(text_line& line, const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        // Two digits and the null must fit: at length 16381 a byte still goes in, at 16382 it does
        // not, so no byte is split.
        if (line.length + 2 >= text_line::CAPACITY) {
            line.truncated = true;
            break;
        }
        line.text[line.length++] = digits[bytes[i] >> 4];
        line.text[line.length++] = digits[bytes[i] & 0x0F];
    }
    line.text[line.length] = '\0';
}

void line_write(text_line& line) {
    console_write(line.text, line.length);
    line_reset(line);
}

void line_write(const console_out& out, text_line& line) {
    out_write(out, line.text, line.length);
    line_reset(line);
}
