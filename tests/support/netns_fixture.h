// Two network namespaces joined by a veth pair, for tests of the Ethernet
// transport against real interfaces: the host end, where kestrum runs, and
// the chip end, where the simulator serves.
//
// Names carry the test process's pid and a counter, so tests of other runs
// may do the same at the same time. The destructor deletes both namespaces
// (which removes the veth pair) even when the test failed; namespaces left
// behind by a test process that died are deleted by the next fixture made.
// Needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN) and the ip tool; otherwise
// `ok` is false and `skip_reason` says why, for GTEST_SKIP.
//
//   netns_pair net;
//   if (!net.ok) GTEST_SKIP() << net.skip_reason;
//   run_result r = net.run_in_host(KESTRUM_BIN, {"e0", "ZEQGET", "00010300", "8"});
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/process_runner.h"

struct netns_pair {
    // `mtu` of both veth ends: large enough by default for frames beyond 1514 bytes.
    explicit netns_pair(int mtu = 9000);
    ~netns_pair();
    netns_pair(const netns_pair&) = delete;
    netns_pair& operator=(const netns_pair&) = delete;

    bool ok = false;
    std::string skip_reason;  // why there is no pair: no privilege, no ip tool, set-up failed

    std::string host_ns, chip_ns;  // namespace names
    std::string host_if, chip_if;  // the veth ends, one in each namespace
    std::string host_mac, chip_mac;  // their addresses, 12 upper-case hex digits

    // The command prefix that runs a program inside a namespace with the
    // namespace's own /sys: {"/usr/sbin/ip", "netns", "exec", name}.
    std::vector<std::string> host_prefix() const;
    std::vector<std::string> chip_prefix() const;

    // Runs a program inside the host or chip namespace.
    run_result run_in_host(const std::string& program, const std::vector<std::string>& args,
                           const run_options& options = {}) const;
    run_result run_in_chip(const std::string& program, const std::vector<std::string>& args,
                           const run_options& options = {}) const;

    // `ip -n <namespace> args...`, e.g. {"link", "add", "dummy0", "type", "dummy"}.
    // True when ip exits with 0.
    [[nodiscard]] bool ip_host(const std::vector<std::string>& args) const;
    [[nodiscard]] bool ip_chip(const std::vector<std::string>& args) const;
};

// The ip tool's path, or empty when it is not installed.
std::string ip_tool();

// Runs `ip args...`; true when it exits with 0. `output` gets stdout and stderr.
[[nodiscard]] bool run_ip(const std::vector<std::string>& args, std::string* output = nullptr);

// Moves the calling process into a namespace, with a mount namespace of its
// own whose /sys shows that namespace's interfaces. Meant for a forked child
// (see run_in_netns): the caller never comes back. False with `error`.
[[nodiscard]] bool enter_netns(const std::string& name, std::string& error);

// Runs `work` in a forked child that entered the namespace and hands back
// what it returned (the child's stdout is left alone). `ok` is false when the
// child could not enter or did not finish within timeout_ms.
struct netns_call_result {
    bool ok = false;
    std::string text;
    std::string error;
};
netns_call_result run_in_netns(const std::string& name, const std::function<std::string()>& work,
                               int timeout_ms = 60000);

// The 6 bytes of a MAC written as 12 hex digits (upper or lower case).
std::vector<uint8_t> mac_bytes(const std::string& hex);
