// Reading a capture from a descriptor, once to its end or followed while it
// grows (a file that MONITOR or FWLOGS is still writing, or a pipe).
#pragma once

#include <cstddef>
#include <cstdint>

namespace logdump {

// Where the bytes read go. All members are mandatory.
struct capture_feed {
    void* context;
    void (*piece)(void* context, const uint8_t* bytes, size_t count);
    // The file shrank (it was truncated and is being written anew): reading
    // starts again at its first byte.
    void (*restart)(void* context);
    // Everything written so far has been read: a good moment to flush.
    void (*idle)(void* context);
};

// Reads `fd` to its end. With `follow`, then waits for more (in poll, on
// inotify for a file) until SIGINT or SIGTERM, which are blocked and taken
// through a signalfd meanwhile; a pipe is read until its writer closes it.
// `stopped` tells whether a signal ended the reading (the input may then end
// inside a record still being written). Returns 0, or the errno of a failed read.
[[nodiscard]] int read_capture(int fd, bool follow, const capture_feed& feed, bool& stopped);

}  // namespace logdump
