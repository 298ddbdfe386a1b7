/*
 * Builds the command line of a helper program piece by piece and then runs it. The builder methods
 * append option words to steps and return the object, so calls chain, and the order of calls is
 * the order in which the helper acts. run() adds the program and its arguments behind those words
 * and hands everything to run_program, so the result describes the helper until it execs the
 * program, and the program after that.
 */
#include "support/host_view.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Must equal the status that the helper's main returns from fail().
constexpr int HOST_VIEW_CANNOT_SET_UP = 77;

}  // namespace

host_view& host_view::network_namespace(const std::string& path) {
    steps.insert(steps.end(), {"--netns", path});
    return *this;
}

host_view& host_view::port_directory(const std::string& dir) {
    steps.insert(steps.end(), {"--port-dir", dir});
    return *this;
}

host_view& host_view::bind(const std::string& source, const std::string& target) {
    steps.insert(steps.end(), {"--bind", source, target});
    return *this;
}

host_view& host_view::tmpfs(const std::string& target) {
    steps.insert(steps.end(), {"--tmpfs", target});
    return *this;
}

host_view& host_view::sysfs(const std::string& target) {
    steps.insert(steps.end(), {"--sysfs", target});
    return *this;
}

host_view& host_view::make_directory(const std::string& path) {
    steps.insert(steps.end(), {"--mkdir", path});
    return *this;
}

host_view& host_view::symbolic_link(const std::string& target, const std::string& path) {
    steps.insert(steps.end(), {"--symlink", target, path});
    return *this;
}

host_view& host_view::hide_host_serial_ports(const std::string& stage_dir) {
    const std::string stage = stage_dir + "/pts";
    const std::string full = stage_dir + "/full";
    mkdir(stage.c_str(), 0755);
    write_file_bytes(full, "");
    // Both binds come before the tmpfs: once it covers /dev, the host's /dev/pts and /dev/full can
    // no longer be reached by path, so they are parked in the stage and bound back from there.
    bind("/dev/pts", stage);
    bind("/dev/full", full);
    tmpfs("/dev");
    make_directory("/dev/pts");
    bind(stage, "/dev/pts");
    bind(full, "/dev/full");
    return tmpfs("/sys");
}

host_view& host_view::network_sysfs(const std::string& stage_dir) {
    const std::string sys = stage_dir + "/sys";
    mkdir(sys.c_str(), 0755);
    sysfs(sys);
    // Parents come before children, since --mkdir makes a single level; the helper accepts a
    // directory that already exists.
    for (const char* dir : {"/sys/class", "/sys/class/net", "/sys/devices", "/sys/devices/virtual",
                            "/sys/devices/virtual/net"}) {
        make_directory(dir);
    }
    // Entries of class/net are relative links into devices, so the second bind is needed for
    // virtual interfaces to resolve.
    bind(sys + "/class/net", "/sys/class/net");
    return bind(sys + "/devices/virtual/net", "/sys/devices/virtual/net");
}

run_result host_view::run(const std::string& program, const std::vector<std::string>& args,
                          const run_options& options) const {
    // Works on a copy, so the same view can be run again.
    std::vector<std::string> all = steps;
    all.push_back("--");
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    return run_program(KESTRUM_HOST_VIEW_BIN, all, options);
}

run_result host_view::run_kestrum(const std::vector<std::string>& args, const run_options& options) const {
    return run(KESTRUM_BIN, args, options);
}

bool host_view_unavailable(const run_result& result) {
    // The status alone is not enough, because the program under test could exit with 77 itself;
    // the helper's message prefix at the very start of stderr settles it.
    return result.exit_status == HOST_VIEW_CANNOT_SET_UP && result.err.rfind("kestrum_host_view: ", 0) == 0;
}

private_port_directory::private_port_directory() {
    path = dir.file("ports");
    mkdir(path.c_str(), 0700);
    // The mode given to mkdir is reduced by the umask, chmod sets it exactly.
    chmod(path.c_str(), 0700);
}

void private_port_directory::link(unsigned number, const std::string& target) const {
    const std::string entry = path + "/com" + std::to_string(number);
    (void)symlink(target.c_str(), entry.c_str());
}
