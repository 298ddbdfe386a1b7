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

// Links com<N> to `target`: N is `wanted` when it is not 0, else the first free
// number from 100. The link is made with one symlink() per number, so
// simulators started at the same moment never share a number.
// Returns 0 with `port`, or 2 with `error`.
[[nodiscard]] int port_link_claim(const port_directory& dir, const std::string& target, uint32_t wanted,
                                  uint32_t& port, std::string& error);

// Removes com<port> if it still points at `target`.
void port_link_release(const port_directory& dir, uint32_t port, const std::string& target);

}  // namespace kestrum_sim
