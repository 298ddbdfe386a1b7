// Writing a whole buffer to a non-blocking descriptor of the host (a serial
// device, a socket): what the byte streams share below their own calls.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Puts up to length bytes on fd without blocking, as write(2) or send(2)
// do: the count put, or -1 with errno.
using descriptor_put = ssize_t (*)(int fd, const uint8_t* bytes, size_t length, int flags);

// Puts all of bytes on fd through put (with flags), waiting in poll for room
// while the descriptor is full, at most 20 ms a byte plus 100 ms in all.
// False on a failed put, a descriptor that reports an error or hang-up with
// no room, or the time running out; bytes_written says how far it got.
[[nodiscard]] bool write_all_within(int fd, const uint8_t* bytes, size_t length, descriptor_put put, int flags,
                                    size_t& bytes_written);

// Milliseconds left of limit since start (host monotonic clock), 0 when none.
[[nodiscard]] int milliseconds_left(uint32_t start, uint32_t limit);
