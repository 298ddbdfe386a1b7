// Serial ports of the host: open exclusively in raw 8N1 at a baud rate, read
// what waits without blocking, write with a time-out, wait for input.
#pragma once

#include <cstddef>
#include <cstdint>

// An open serial port descriptor; closed when it goes out of scope, giving
// up the exclusive mode that this descriptor took.
struct serial_fd {
    int fd = -1;
    bool exclusive = false;  // this descriptor set TIOCEXCL
    serial_fd() = default;
    explicit serial_fd(int descriptor) : fd(descriptor) {}
    serial_fd(const serial_fd&) = delete;
    serial_fd& operator=(const serial_fd&) = delete;
    serial_fd(serial_fd&& other) noexcept : fd(other.fd), exclusive(other.exclusive) {
        other.fd = -1;
        other.exclusive = false;
    }
    serial_fd& operator=(serial_fd&& other) noexcept;
    ~serial_fd();
    [[nodiscard]] bool is_open() const { return fd >= 0; }
};

enum serial_open_status {
    SERIAL_OPENED = 0,
    SERIAL_OPEN_FAILED = 1,       // no such device, no access, or held by another program
    SERIAL_GET_STATE_FAILED = 2,  // not a terminal, line settings unreadable
    SERIAL_SET_STATE_FAILED = 3,  // the driver refused the line settings or the rate
};

// Opens path read/write without becoming its controlling terminal, takes it
// exclusively (TIOCEXCL and a non-blocking flock), and sets raw mode, 8N1 and
// the baud rate. Hardware flow control is left as the driver has it. On any
// failure the descriptor is closed again. open_error is the system error of
// the step that made it return SERIAL_OPEN_FAILED (EWOULDBLOCK when another
// program holds the lock), else 0.
[[nodiscard]] serial_open_status serial_open(const char* path, uint32_t baud_rate, serial_fd& port,
                                             int& open_error);

// Gives up exclusivity and closes. False when close reports an error.
[[nodiscard]] bool serial_close(serial_fd& port);

// Bytes the driver holds for reading. False on error.
[[nodiscard]] bool serial_bytes_waiting(const serial_fd& port, uint32_t& count);

// Reads at most capacity bytes without waiting. False on error.
[[nodiscard]] bool serial_read(const serial_fd& port, uint8_t* destination, size_t capacity, size_t& bytes_read);

// Writes all bytes, completing partial writes, within 20 ms per byte plus
// 100 ms. False on error or time-out; bytes_written says how far it got.
[[nodiscard]] bool serial_write_all(const serial_fd& port, const uint8_t* bytes, size_t length,
                                    size_t& bytes_written);

// Blocks until input waits or timeout_ms passed. A port that reports a hang-up
// or an error with nothing to read sleeps out the time instead of returning at
// once, so that a caller's wait never spins.
void serial_wait_readable(const serial_fd& port, uint32_t timeout_ms);

// The baud rate the driver holds for the port. False when unreadable.
[[nodiscard]] bool serial_get_baud_rate(const serial_fd& port, uint32_t& baud_rate);

// serial_open for a caller that does not ask why an open failed.
[[nodiscard]] inline serial_open_status serial_open(const char* path, uint32_t baud_rate, serial_fd& port) {
    int open_error = 0;
    return serial_open(path, baud_rate, port, open_error);
}
