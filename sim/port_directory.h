// The port directory shared with the product's serial layer:
// /tmp/kestrum-<uid>/ holds entries com<N> (N from 100 to 255), each a
// symbolic link to a terminal device that `kestrum u<N>` opens.
#pragma once

#include <cstdint>
#include <string>

namespace kestrum_sim {

constexpr uint32_t port_first = 100;
constexpr uint32_t port_last = 255;

// /tmp/kestrum-<real uid>
std::string default_port_directory();

// The directory, opened after its checks; closes on destruction.
struct port_directory {
    std::string path;
    int fd = -1;
    port_directory() = default;
    ~port_directory();
    port_directory(const port_directory&) = delete;
    port_directory& operator=(const port_directory&) = delete;
};

// Creates the directory with mode 0700 when missing, then refuses it unless it
// is a directory (not a link to one) owned by the real user with no group or
// other access. Returns 0, or 2 with `error`.
[[nodiscard]] int port_directory_open(const std::string& path, port_directory& dir, std::string& error);

// A number taken: the link com<N> and the lock .com<N>.lock, held while the
// simulator lives (the system drops it however the simulator ends).
struct port_link {
    uint32_t port = 0;
    int lock_fd = -1;
    std::string target;
    port_link() = default;
    ~port_link();
    port_link(const port_link&) = delete;
    port_link& operator=(const port_link&) = delete;
};

// Links com<N> to `target`: N is `wanted` when it is not 0, else the first
// free number from 100. A number is free when nobody holds its lock; the lock
// is taken before the link is made, so simulators started at the same moment
// never share a number. A link left by a simulator that was killed (a link
// to a pseudo-terminal whose lock nobody holds) is replaced; a link to any
// other device is the user's: its number is skipped and the link never
// touched. Returns 0 with `link`, or 2 with `error`.
[[nodiscard]] int port_link_claim(const port_directory& dir, const std::string& target, uint32_t wanted,
                                  port_link& link, std::string& error);

// Removes com<N> if it still points at the link's target, and drops the lock.
void port_link_release(const port_directory& dir, port_link& link);

}  // namespace kestrum_sim
