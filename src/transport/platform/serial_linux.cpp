#include "transport/platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "common/host_clock.h"
#include "transport/platform/descriptor_write.h"
#include "transport/platform/serial_speed2.h"

namespace {


struct standard_rate {
    uint32_t baud;
    speed_t constant;
};

constexpr standard_rate STANDARD_RATES[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

const standard_rate* find_standard_rate(uint32_t baud) {
    for (const standard_rate& rate : STANDARD_RATES) {
        if (rate.baud == baud) {
            return &rate;
        }
    }
    return nullptr;
}

// Raw binary mode: no echo, no line editing or signals, no CR/LF translation,
// no software flow control, 8 data bits, no parity, one stop bit. CRTSCTS is
// not touched.
void make_raw_8n1(termios& settings) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                               IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

// Exclusive mode of a pseudo-terminal outlives its last descriptor, so the
// descriptor that took it gives it up before every close, also when a port is
// dropped without serial_close (a dry run that keeps the port, the end of the
// process). Another program's exclusive mode is left alone.
int release_and_close(int fd, bool exclusive) {
    if (exclusive) {
        (void)ioctl(fd, TIOCNXCL);
    }
    return close(fd);
}


}  // namespace

serial_fd& serial_fd::operator=(serial_fd&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) {
            (void)release_and_close(fd, exclusive);
        }
        fd = other.fd;
        exclusive = other.exclusive;
        other.fd = -1;
        other.exclusive = false;
    }
    return *this;
}

serial_fd::~serial_fd() {
    if (fd >= 0) {
        (void)release_and_close(fd, exclusive);
    }
}

serial_open_status serial_open(const char* path, uint32_t baud_rate, serial_fd& port, int& open_error) {
    open_error = 0;
    serial_fd opened(open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!opened.is_open()) {
        open_error = errno;
        return SERIAL_OPEN_FAILED;
    }
    // Another program holding the port, through a lock or exclusive mode,
    // makes this open fail.
    if (flock(opened.fd, LOCK_EX | LOCK_NB) != 0) {
        open_error = errno;
        return SERIAL_OPEN_FAILED;
    }
    termios settings{};
    if (tcgetattr(opened.fd, &settings) != 0) {
        return SERIAL_GET_STATE_FAILED;
    }
    make_raw_8n1(settings);
    const standard_rate* rate = find_standard_rate(baud_rate);
    if (rate != nullptr) {
        // An input speed of its own, left by an earlier rate set through
        // termios2, would survive cfsetispeed: input follows the output speed.
        settings.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
        if (cfsetispeed(&settings, rate->constant) != 0 || cfsetospeed(&settings, rate->constant) != 0) {
            return SERIAL_SET_STATE_FAILED;
        }
    }
    if (tcsetattr(opened.fd, TCSANOW, &settings) != 0) {
        return SERIAL_SET_STATE_FAILED;
    }
    if (rate == nullptr && (baud_rate == 0 || !set_custom_baud_rate(opened.fd, baud_rate))) {
        return SERIAL_SET_STATE_FAILED;
    }
    // tcsetattr succeeds when any part applied: check what the driver kept.
    termios check{};
    if (tcgetattr(opened.fd, &check) != 0) {
        return SERIAL_SET_STATE_FAILED;
    }
    if ((check.c_cflag & CSIZE) != CS8 || (check.c_cflag & (PARENB | CSTOPB)) != 0 ||
        (rate != nullptr && cfgetospeed(&check) != rate->constant)) {
        return SERIAL_SET_STATE_FAILED;
    }
    // Exclusive only once the port is set up: a terminal whose last close
    // does not free it (a pseudo-terminal) would otherwise stay exclusive
    // after a failed open.
    if (ioctl(opened.fd, TIOCEXCL) != 0) {
        open_error = errno;
        return SERIAL_OPEN_FAILED;
    }
    opened.exclusive = true;
    port = static_cast<serial_fd&&>(opened);
    return SERIAL_OPENED;
}

bool serial_close(serial_fd& port) {
    if (!port.is_open()) {
        return true;
    }
    int fd = port.fd;
    bool exclusive = port.exclusive;
    port.fd = -1;
    port.exclusive = false;
    return release_and_close(fd, exclusive) == 0;
}

bool serial_bytes_waiting(const serial_fd& port, uint32_t& count) {
    count = 0;
    int waiting = 0;
    if (ioctl(port.fd, FIONREAD, &waiting) != 0 || waiting < 0) {
        return false;
    }
    count = static_cast<uint32_t>(waiting);
    return true;
}

bool serial_read(const serial_fd& port, uint8_t* destination, size_t capacity, size_t& bytes_read) {
    bytes_read = 0;
    if (capacity == 0) {
        return true;
    }
    ssize_t n = read(port.fd, destination, capacity);
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    bytes_read = static_cast<size_t>(n);
    return true;
}

namespace {

ssize_t write_bytes(int fd, const uint8_t* bytes, size_t length, int /*flags*/) {
    return write(fd, bytes, length);
}

}  // namespace

bool serial_write_all(const serial_fd& port, const uint8_t* bytes, size_t length, size_t& bytes_written) {
    return write_all_within(port.fd, bytes, length, write_bytes, 0, bytes_written);
}

void serial_wait_readable(const serial_fd& port, uint32_t timeout_ms) {
    if (timeout_ms == 0) {
        return;
    }
    uint32_t start = host_monotonic_ms();
    pollfd watch{port.fd, POLLIN, 0};
    int ready = poll(&watch, 1, static_cast<int>(timeout_ms));
    if (ready <= 0) {
        return;
    }
    uint32_t waiting = 0;
    if ((watch.revents & POLLIN) != 0 && serial_bytes_waiting(port, waiting) && waiting > 0) {
        return;
    }
    // Ready with nothing to read (hang-up, error): poll would return at once
    // again and again, so the rest of the time is slept out.
    host_sleep_for_ms(static_cast<uint32_t>(milliseconds_left(start, timeout_ms)));
}

bool serial_get_baud_rate(const serial_fd& port, uint32_t& baud_rate) {
    return get_baud_rate2(port.fd, baud_rate);
}


