// A host view of the test's own for a run of the real binary: a private mount
// namespace (and optionally a network namespace) in which the port directory,
// /dev or /sys are what the test made, so that what kestrum lists does not
// depend on the machine or on the simulators of other tests beside it.
//
//   temp_dir ports;                       // the private port directory
//   host_view view;
//   view.port_directory(ports.path);
//   run_result r = view.run_kestrum({"ua", "ZEQGET", "00010300", "8"});
//   if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
#pragma once

#include <string>
#include <vector>

#include "support/process_runner.h"

struct host_view {
    // Mounts and files made in the namespace, in order (kestrum_host_view options).
    std::vector<std::string> steps;

    host_view& network_namespace(const std::string& path);  // /run/netns/NAME or /proc/PID/ns/net
    host_view& port_directory(const std::string& dir);      // seen as /tmp/kestrum-<uid>
    host_view& bind(const std::string& source, const std::string& target);
    host_view& tmpfs(const std::string& target);
    host_view& sysfs(const std::string& target);
    host_view& make_directory(const std::string& path);
    host_view& symbolic_link(const std::string& target, const std::string& path);

    // Hides the host's serial devices: an empty sysfs and a /dev that holds
    // only the pseudo-terminals (which the simulators serve on) and /dev/full. stage_dir is
    // an empty directory of the test's, used to carry /dev/pts across.
    host_view& hide_host_serial_ports(const std::string& stage_dir);

    // Shows the network namespace's interfaces in /sys/class/net (over
    // whatever /sys the earlier steps made): a sysfs of the namespace mounted
    // in stage_dir, an empty directory of the test's, and its class/net and
    // devices/virtual/net bound into /sys. Needs network_namespace.
    host_view& network_sysfs(const std::string& stage_dir);

    run_result run(const std::string& program, const std::vector<std::string>& args,
                   const run_options& options = {}) const;
    run_result run_kestrum(const std::vector<std::string>& args, const run_options& options = {}) const;
};

// The run did not start because the namespaces or mounts could not be made
// (no privilege): the test skips.
[[nodiscard]] bool host_view_unavailable(const run_result& result);

// A private port directory: an empty directory owned by the user with mode
// 0700, as kestrum and the simulator accept it.
struct private_port_directory {
    temp_dir dir;
    std::string path;
    private_port_directory();
    // Makes com<number> a symbolic link to target.
    void link(unsigned number, const std::string& target) const;
};
