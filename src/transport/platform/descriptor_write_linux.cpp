#include "transport/platform/descriptor_write.h"

#include <poll.h>

#include <cerrno>

#include "common/host_clock.h"

int milliseconds_left(uint32_t start, uint32_t limit) {
    const uint32_t elapsed = host_monotonic_ms() - start;
    return elapsed >= limit ? 0 : static_cast<int>(limit - elapsed);
}

bool write_all_within(int fd, const uint8_t* bytes, size_t length, descriptor_put put, int flags,
                      size_t& bytes_written) {
    bytes_written = 0;
    const uint32_t start = host_monotonic_ms();
    const uint32_t limit = static_cast<uint32_t>(length) * 20u + 100u;
    while (bytes_written < length) {
        const ssize_t n = put(fd, bytes + bytes_written, length - bytes_written, flags);
        if (n > 0) {
            bytes_written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        const int wait = milliseconds_left(start, limit);
        if (wait == 0) {
            return false;
        }
        pollfd watch{fd, POLLOUT, 0};
        const int ready = poll(&watch, 1, wait);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0 && (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (watch.revents & POLLOUT) == 0) {
            return false;
        }
    }
    return true;
}
