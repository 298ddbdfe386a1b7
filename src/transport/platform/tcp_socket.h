// TCP connections of the host: resolve a name and connect within a time-out,
// read what waits without blocking, write with a time-out, wait for input.
#pragma once

#include <cstddef>
#include <cstdint>

// An open TCP socket; closed when it goes out of scope.
struct socket_fd {
    int fd = -1;
    socket_fd() = default;
    explicit socket_fd(int descriptor) : fd(descriptor) {}
    socket_fd(const socket_fd&) = delete;
    socket_fd& operator=(const socket_fd&) = delete;
    socket_fd(socket_fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    socket_fd& operator=(socket_fd&& other) noexcept;
    ~socket_fd();
    [[nodiscard]] bool is_open() const { return fd >= 0; }
};

constexpr size_t TCP_TEXT_SIZE = 128;

// Resolves host (a name, an IPv4 or an IPv6 address) and connects to port,
// trying each address in turn, at most timeout_ms for each. The socket is
// non-blocking, with TCP_NODELAY and keep-alive. False with the reason: the
// resolver's text for a name that does not resolve, the system's for a
// connection refused or unreachable, "no answer within <n> ms".
[[nodiscard]] bool tcp_connect(const char* host, uint32_t port, uint32_t timeout_ms, socket_fd& socket,
                               char (&reason)[TCP_TEXT_SIZE]);

enum tcp_read_status {
    TCP_READ_OK = 0,      // bytes_read bytes (0: nothing waits)
    TCP_READ_FAILED = 1,  // a read error; reason holds the system's text
    TCP_READ_CLOSED = 2,  // the peer closed or reset the connection; reason says which
};

// Reads at most capacity bytes without waiting.
[[nodiscard]] tcp_read_status tcp_read(const socket_fd& socket, uint8_t* destination, size_t capacity,
                                       size_t& bytes_read, char (&reason)[TCP_TEXT_SIZE]);

// Writes all bytes within 20 ms per byte plus 100 ms, completing partial
// writes; `more` tells the system that more bytes follow at once, so that
// they leave in one segment. Never raises SIGPIPE. False on error, on a
// closed connection or on the time-out; bytes_written says how far it got.
[[nodiscard]] bool tcp_write_all(const socket_fd& socket, const uint8_t* bytes, size_t length, bool more,
                                 size_t& bytes_written);

// Blocks until input waits or timeout_ms passed. A connection that is closed
// or broken returns at once (the next read says so).
void tcp_wait_readable(const socket_fd& socket, uint32_t timeout_ms);

// Closes. False when close reports an error.
[[nodiscard]] bool tcp_close(socket_fd& socket);
