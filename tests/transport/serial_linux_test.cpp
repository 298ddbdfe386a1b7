/*
 * Exercises the serial port functions against a pseudo-terminal, so no hardware is needed. Most
 * tests create a pty_device, open its terminal by path with serial_open and then inspect the
 * result through the port's own descriptor or through a second one on the same path. The master
 * side sends and collects bytes, and closing it plays a hang-up. Exclusive mode and line settings
 * belong to the terminal and not to a descriptor, so several tests check what an open, a failed
 * open or a close leaves behind for the next opener.
 */
#include "transport/platform/serial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/process_runner.h"
#include "support/transport_test_support.h"

namespace {

// Opens the terminal a second time and checks that nobody holds it exclusively.
void expect_not_exclusive(const std::string& path) {
    // Without privileges this open already fails with EBUSY on an exclusive terminal. Root gets
    // through, and then only the flag read below tells.
    int other = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // Starts at -1 so that an ioctl that wrote nothing could not pass for "not exclusive".
    int exclusive = -1;
    EXPECT_EQ(0, ioctl(other, TIOCGEXCL, &exclusive));
    EXPECT_EQ(0, exclusive);
    close(other);
}

TEST(SerialLinux, OpensRawEightNOne) {
    pty_device device;
    ASSERT_TRUE(device.ok());
    serial_fd port;
    ASSERT_EQ(SERIAL_OPENED, serial_open(device.terminal_path.c_str(), 230400, port));
    termios settings{};
    ASSERT_EQ(0, tcgetattr(port.fd, &settings));
    // termios reports speeds as B constants, not as numbers; the plain number is checked through
    // serial_get_baud_rate below.
    EXPECT_EQ(B230400, cfgetospeed(&settings));
    EXPECT_EQ(B230400, cfgetispeed(&settings));
    // The character size is a field of several bits and has to be compared under its mask, while
    // parity and the second stop bit are single flags that must be clear.
    EXPECT_EQ(static_cast<tcflag_t>(CS8), settings.c_cflag & CSIZE);
    EXPECT_EQ(0u, settings.c_cflag & (PARENB | CSTOPB));
    EXPECT_EQ(0u, settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    // Left on, these flags would swap or drop carriage returns and newlines, swallow the flow
    // control bytes 0x11 and 0x13, or clear the top bit of each byte.
    EXPECT_EQ(0u, settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP));
    EXPECT_EQ(0u, settings.c_oflag & OPOST);
    EXPECT_NE(0, fcntl(port.fd, F_GETFL) & O_NONBLOCK);
    int exclusive = -1;
    ASSERT_EQ(0, ioctl(port.fd, TIOCGEXCL, &exclusive));
    EXPECT_EQ(1, exclusive);
    uint32_t baud = 0;
    ASSERT_TRUE(serial_get_baud_rate(port, baud));
    EXPECT_EQ(230400u, baud);
}

// 250000 has no B constant, so plain termios cannot express it; termios2 carries the rate as a
// number.
TEST(SerialLinux, OtherRatesGoThroughTermios2) {
    pty_device device;
    ASSERT_TRUE(device.ok());
    serial_fd port;
    ASSERT_EQ(SERIAL_OPENED, serial_open(device.terminal_path.c_str(), 250000, port));
    uint32_t baud = 0;
    ASSERT_TRUE(serial_get_baud_rate(port, baud));
    EXPECT_EQ(250000u, baud);
}

TEST(SerialLinux, BytesPassUntranslated) {
    pty_device device;
    ASSERT_TRUE(device.ok());
    serial_fd port;
    ASSERT_EQ(SERIAL_OPENED, serial_open(device.terminal_path.c_str(), 115200, port));
    std::string all;
    for (int i = 0; i < 256; ++i) {
        // Each byte value once, so that a control character with a special meaning to the terminal
        // shows up as missing or changed.
        all.push_back(static_cast<char>(i));
    }
    device.send(all);
    serial_wait_readable(port, 2000);
    std::string got;
    // The bytes may arrive in several pieces. Fifty tries with waits of up to 100 ms bound the
    // loop to about 5 seconds, after which the comparison below reports what is missing.
    for (int tries = 0; tries < 50 && got.size() < all.size(); ++tries) {
        uint32_t waiting = 0;
        ASSERT_TRUE(serial_bytes_waiting(port, waiting));
        uint8_t buffer[512];
        size_t n = 0;
        // Asks for no more than is waiting or than fits. With nothing waiting this is a request
        // for 0 bytes, which must still succeed.
        ASSERT_TRUE(serial_read(port, buffer, waiting < sizeof buffer ? waiting : sizeof buffer, n));
        got.append(reinterpret_cast<const char*>(buffer), n);
        if (got.size() < all.size()) {
            serial_wait_readable(port, 100);
        }
    }
    EXPECT_EQ(hex(all), hex(got));

    size_t written = 0;
    ASSERT_TRUE(serial_write_all(port, reinterpret_cast<const uint8_t*>(all.data()), all.size(), written));
    EXPECT_EQ(all.size(), written);
    EXPECT_EQ(hex(all), hex(device.receive_until(all, 3000)));
}

// Both opens come from one process and must still conflict: exclusive mode belongs to the
// terminal, and a flock lock to the open file description, not to the process.
TEST(SerialLinux, PortHeldByAnotherOpenerIsRefused) {
    pty_device device;
    ASSERT_TRUE(device.ok());
    serial_fd first;
    ASSERT_EQ(SERIAL_OPENED, serial_open(device.terminal_path.c_str(), 115200, first));
    serial_fd second;
    EXPECT_EQ(SERIAL_OPEN_FAILED, serial_open(device.terminal_path.c_str(), 115200, second));
    EXPECT_FALSE(second.is_open());
    // Once closed, the port can be opened again.
    ASSERT_TRUE(serial_close(first));
    EXPECT_EQ(SERIAL_OPENED, serial_open(device.terminal_path.c_str(), 115200, second));
}

TEST(SerialLinux, PortLockedByAnotherProgramIsRefused) {
    pty_device device;
    ASSERT_TRUE(device.ok());
    // Another program's descriptor with a lock, without exclusive mode.
    int other = open(device.terminal_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // The lock alone has to cause the refusal here, since the terminal itself can still be opened
    // by anyone with access.
    ASSERT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
    serial_fd port;
    EXPECT_EQ(SERIAL_OPEN_FAILED, serial_open(device.terminal_path.c_str(), 115200, port));
    close(other);
}

// An unprivileged open stops at the exclusive mode, a privileged one gets as far as the lock. In
// both cases the cleanup after the failure must not clear a flag that the other descriptor set.
TEST(SerialLinux, RefusedOpenLeavesTheOtherProgramsExclusiveMode) {
    pty_device device;
    ASSERT_TRUE(device.ok());
    int other = open(device.terminal_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
    ASSERT_EQ(0, ioctl(other, TIOCEXCL));
    serial_fd port;
    EXPECT_EQ(SERIAL_OPEN_FAILED, serial_open(device.terminal_path.c_str(), 115200, port));
    int exclusive = -1;
    ASSERT_EQ(0, ioctl(other, TIOCGEXCL, &exclusive));
    EXPECT_EQ(1, exclusive);
    (void)ioctl(other, TIOCNXCL);
    close(other);
}

TEST(SerialLinux, WhatIsNotATerminalOrNotThereFails) {
    temp_dir dir;
    write_file_bytes(dir.file("plain"), "x");
    serial_fd port;
    // A regular file opens without trouble but has no terminal settings to read, hence a different
    // status from the missing file below.
    EXPECT_EQ(SERIAL_GET_STATE_FAILED, serial_open(dir.file("plain").c_str(), 115200, port));
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(SERIAL_OPEN_FAILED, serial_open(dir.file("missing").c_str(), 115200, port));
    EXPECT_FALSE(port.is_open());
}

TEST(SerialLinux, RateTheDriverRefusesFails) {
    pty_device device;
    ASSERT_TRUE(device.ok());
    serial_fd port;
    // The status shows that the terminal was already open and its settings read when rate 0 was
    // refused, so there is something to undo.
    EXPECT_EQ(SERIAL_SET_STATE_FAILED, serial_open(device.terminal_path.c_str(), 0, port));
    EXPECT_FALSE(port.is_open());
    // The failed open leaves the port as free as it found it: not exclusive.
    expect_not_exclusive(device.terminal_path);
}

// Exclusive mode of a pseudo-terminal outlives the descriptor; a port that
// goes out of scope, or is dropped at process exit, gives it up.
TEST(SerialLinux, PortLeftWithoutCloseIsNotExclusiveAfterwards) {
    pty_device device;
    ASSERT_TRUE(device.ok());
    {
        serial_fd port;
        ASSERT_EQ(SERIAL_OPENED, serial_open(device.terminal_path.c_str(), 115200, port));
    }
    serial_fd replaced;
    // Succeeds only if leaving the scope above released the port.
    ASSERT_EQ(SERIAL_OPENED, serial_open(device.terminal_path.c_str(), 115200, replaced));
    // Assigning an empty port over an open one must release the old one just as the end of a scope
    // does.
    replaced = serial_fd();
    expect_not_exclusive(device.terminal_path);
}

TEST(SerialLinux, StandardRateAfterAnOtherRateSetsBothDirections) {
    pty_device device;
    ASSERT_TRUE(device.ok());
    {
        serial_fd port;
        // The odd rate has to come first: the settings stay with the terminal while the device
        // lives, so the second open starts from what this one left.
        ASSERT_EQ(SERIAL_OPENED, serial_open(device.terminal_path.c_str(), 250000, port));
    }
    serial_fd port;
    ASSERT_EQ(SERIAL_OPENED, serial_open(device.terminal_path.c_str(), 115200, port));
    termios settings{};
    ASSERT_EQ(0, tcgetattr(port.fd, &settings));
    EXPECT_EQ(B115200, cfgetospeed(&settings));
    // No input speed of its own left from the earlier rate: input runs at the
    // output speed.
    EXPECT_EQ(0u, settings.c_cflag & CIBAUD);
}

// User plus system time of the whole process in milliseconds. For example, 1 s and 250000 us of
// user time and 50000 us of system time give 1300.
double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
           usage.ru_stime.tv_usec / 1000.0;
}

// Once the master is closed, poll reports the hang-up at once, so a wait resting on poll alone
// would return early and turn its caller's loop into a busy one.
TEST(SerialLinux, WaitingBlocksEvenAfterAHangUp) {
    pty_device device;
    ASSERT_TRUE(device.ok());
    serial_fd port;
    ASSERT_EQ(SERIAL_OPENED, serial_open(device.terminal_path.c_str(), 115200, port));
    // The quiet line comes first because the hang-up cannot be undone on the same device.
    for (bool hung_up : {false, true}) {
        SCOPED_TRACE(hung_up ? "hung up" : "quiet line");
        if (hung_up) {
            device.close_master();
        }
        double cpu_before = cpu_ms();
        uint32_t start = ex_get_tick_count();
        for (int i = 0; i < 4; ++i) {
            serial_wait_readable(port, 100);
        }
        uint32_t elapsed = ex_get_tick_count() - start;
        // Four waits of 100 ms make 400 ms; 10 ms are allowed for clock rounding, and the wide
        // upper limit is for a loaded machine. With 400 ms elapsed, the CPU limit below is 100 ms.
        EXPECT_GE(elapsed, 390u);
        EXPECT_LT(elapsed, 5000u);
        // A spinning wait would burn about all of it.
        EXPECT_LT(cpu_ms() - cpu_before, elapsed / 4.0);
    }
}

}  // namespace
