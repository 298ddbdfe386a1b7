// Reading a capture from a descriptor, once to its end or followed while it
// grows (a file that MONITOR or FWLOGS is still writing, or a pipe), and
// following a capture by its name as `tail -F` does: waiting for a file that
// does not exist yet, and going over to the file that takes its name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace logdump {

// Where the bytes read go. All members are mandatory.
struct capture_feed {
    void* context;
    void (*piece)(void* context, const uint8_t* bytes, size_t count);
    // Reading starts again at the first byte of a file: the file shrank (it
    // was truncated and is being written anew), or, with `replaced`, another
    // file took its name (log rotation, a new capture renamed into place).
    void (*restart)(void* context, bool replaced);
    // Everything written so far has been read: a good moment to flush.
    void (*idle)(void* context);
    // Following by name: no file has the name yet; it is waited for.
    void (*waiting)(void* context);
};

// Reads `fd` to its end. With `follow`, then waits for more (in poll, on
// inotify for a file) until SIGINT or SIGTERM, which are blocked and taken
// through a signalfd meanwhile; a pipe is read until its writer closes it.
// `stopped` tells whether a signal ended the reading (the input may then end
// inside a record still being written). Returns 0, or the errno of a failed read.
[[nodiscard]] int read_capture(int fd, bool follow, const capture_feed& feed, bool& stopped);

// Follows the file named `path` until SIGINT or SIGTERM: `fd` is the file
// opened under that name, or -1 while none exists (it is then waited for).
// Whenever another file takes the name, what the old one holds is read to
// its end and reading goes on with the new one; while the name names
// nothing, the old file is still read. Waits block on inotify (the file and
// its folder), with a look at the name every half second where inotify
// reports nothing (a folder that does not exist yet, a network file system).
// Takes `fd` over. Returns 0, or the errno of a failed read.
[[nodiscard]] int follow_capture_file(const char* path, int fd, const capture_feed& feed, bool& stopped);

}  // namespace logdump
