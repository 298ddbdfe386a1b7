/*
 * Opens TCP client connections and moves bytes over them, turning system errors into text for the
 * caller. A connect resolves the host, tries its addresses in order and hands the first descriptor
 * that connects to the caller's socket_fd, which owns it from then on. Reads and writes borrow
 * that descriptor and pass flags that keep each call from blocking, so waiting for input is a
 * separate step.
 */
#include "transport/platform/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/host_clock.h"
#include "transport/platform/descriptor_write.h"

namespace {

void set_reason(char (&reason)[TCP_TEXT_SIZE], const char* text) {
    snprintf(reason, sizeof reason, "%s", text);
}


// Connects one address, non-blocking, within timeout_ms. -1 with errno (or
// ETIMEDOUT) on failure.
int connect_one(const addrinfo& address, uint32_t timeout_ms) {
    // Non-blocking from creation, so connect returns at once with EINPROGRESS and the wait below
    // can be bounded.
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        return fd;
    }
    if (errno != EINPROGRESS) {
        // close may overwrite errno, which tcp_connect reads to build its reason.
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    // Taken once, outside the loop: a poll repeated after a signal still measures from here
    // instead of starting a fresh time-out.
    const uint32_t start = host_monotonic_ms();
    for (;;) {
        pollfd watch{fd, POLLOUT, 0};
        int ready = poll(&watch, 1, milliseconds_left(start, timeout_ms));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            close(fd);
            errno = ETIMEDOUT;
            return -1;
        }
        // Writability only says that the attempt has ended. SO_ERROR tells how: 0 for connected,
        // ECONNREFUSED for a refusal.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error != 0) {
            close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
}

}  // namespace

socket_fd& socket_fd::operator=(socket_fd&& other) noexcept {
    // Without this test a self-move would close the descriptor and leave the object empty.
    if (this != &other) {
        if (fd >= 0) {
            (void)close(fd);
        }
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

socket_fd::~socket_fd() {
    if (fd >= 0) {
        (void)close(fd);
    }
}

bool tcp_connect(const char* host, uint32_t port, uint32_t timeout_ms, socket_fd& socket,
                 char (&reason)[TCP_TEXT_SIZE]) {
    reason[0] = '\0';
    char service[16];
    snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int resolved = getaddrinfo(host, service, &hints, &found);
    if (resolved == EAI_NONAME || resolved == EAI_ADDRFAMILY) {
        // AI_ADDRCONFIG hides loopback-only families: ask once more without it.
        hints.ai_flags = AI_NUMERICSERV;
        resolved = getaddrinfo(host, service, &hints, &found);
    }
    if (resolved != 0) {
        // EAI_SYSTEM means that the real cause is in errno; other codes have their own resolver
        // text.
        set_reason(reason, resolved == EAI_SYSTEM ? strerror(errno) : gai_strerror(resolved));
        return false;
    }
    // Overwritten by each address that fails, so the reason reported is that of the last one
    // tried.
    int error = ECONNREFUSED;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        int fd = connect_one(*address, timeout_ms);
        if (fd < 0) {
            error = errno;
            continue;
        }
        const int on = 1;
        (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        freeaddrinfo(found);
        // The move closes any connection the caller's object still held; when no address connects,
        // that object is left untouched.
        socket = socket_fd(fd);
        return true;
    }
    freeaddrinfo(found);
    if (error == ETIMEDOUT) {
        snprintf(reason, sizeof reason, "no answer within %u ms", static_cast<unsigned>(timeout_ms));
    } else {
        set_reason(reason, strerror(error));
    }
    return false;
}

tcp_read_status tcp_read(const socket_fd& socket, uint8_t* destination, size_t capacity, size_t& bytes_read,
                         char (&reason)[TCP_TEXT_SIZE]) {
    bytes_read = 0;
    // recv with no room returns 0, which would pass for a closed connection below.
    if (capacity == 0) {
        return TCP_READ_OK;
    }
    ssize_t n = recv(socket.fd, destination, capacity, MSG_DONTWAIT);
    if (n > 0) {
        bytes_read = static_cast<size_t>(n);
        return TCP_READ_OK;
    }
    if (n == 0) {
        set_reason(reason, "closed by the server");
        return TCP_READ_CLOSED;
    }
    // Nothing waits yet, or a signal interrupted the call: success with bytes_read 0, and the
    // connection stays usable.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return TCP_READ_OK;
    }
    set_reason(reason, strerror(errno));
    return errno == ECONNRESET || errno == EPIPE || errno == ETIMEDOUT || errno == ENOTCONN ? TCP_READ_CLOSED
                                                                                              : TCP_READ_FAILED;
}

namespace {

ssize_t send_bytes(int fd, const uint8_t* bytes, size_t length, int flags) {
    return send(fd, bytes, length, flags);
}

}  // namespace

bool tcp_write_all(const socket_fd& socket, const uint8_t* bytes, size_t length, bool more, size_t& bytes_written) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, and MSG_DONTWAIT
    // makes a full send buffer return instead of blocking.
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
    return write_all_within(socket.fd, bytes, length, send_bytes, flags, bytes_written);
}

void tcp_wait_readable(const socket_fd& socket, uint32_t timeout_ms) {
    if (timeout_ms == 0) {
        return;
    }
    // The result is dropped, since input, a hang-up and a time-out look alike to the caller until
    // the next tcp_read.
    pollfd watch{socket.fd, POLLIN, 0};
    (void)poll(&watch, 1, static_cast<int>(timeout_ms));
}

bool tcp_close(socket_fd& socket) {
    if (!socket.is_open()) {
        return true;
    }
    int fd = socket.fd;
    // Cleared before closing, so the destructor can't close the same number again, even when close
    // reports an error.
    socket.fd = -1;
    return close(fd) == 0;
}
