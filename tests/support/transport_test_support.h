// Helpers of the transport tests: printed text, a clean transport table, a
// pseudo-terminal that plays the device.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "commands/tool_ports.h"
#include "common/clock.h"
#include "support/stdout_capture.h"
#include "transport/platform/serial_ports.h"
#include "transport/transport_table.h"

// Frees every slot, clears the flags and hooks: each test starts from a
// fresh process state.
inline void reset_transport_state() {
    set_transport_flags(false, false);
    reset_run_ports();
    set_clock_hooks({});
    set_serial_roots({});
}

// The device end of a pseudo-terminal; the terminal end's path is what the
// program opens.
struct pty_device {
    int master = -1;
    std::string terminal_path;

    pty_device() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            const char* name = ptsname(master);
            if (name != nullptr) {
                terminal_path = name;
            }
        }
    }
    ~pty_device() { close_master(); }
    pty_device(const pty_device&) = delete;
    pty_device& operator=(const pty_device&) = delete;

    bool ok() const { return master >= 0 && !terminal_path.empty(); }

    void close_master() {
        if (master >= 0) {
            close(master);
            master = -1;
        }
    }

    void send(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

    // Reads what arrives until `until` has been seen or timeout_ms passed.
    std::string receive_until(const std::string& until, int timeout_ms) const {
        std::string got;
        uint32_t start = ex_get_tick_count();
        while (got.find(until) == std::string::npos) {
            int left = timeout_ms - static_cast<int>(ex_get_tick_count() - start);
            if (left <= 0) {
                break;
            }
            pollfd watch{master, POLLIN, 0};
            if (poll(&watch, 1, left) <= 0) {
                continue;
            }
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                // No terminal end open at the moment (EIO): it may be reopened.
                usleep(10000);
                continue;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
};

inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

inline std::string hex(const std::string& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// A port directory that is safe to use: mode 0700, owned by the user.
inline std::string make_port_directory(const std::string& parent) {
    std::string path = parent + "/ports";
    mkdir(path.c_str(), 0700);
    chmod(path.c_str(), 0700);
    return path;
}
