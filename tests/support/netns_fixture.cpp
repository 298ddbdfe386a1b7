/*
 * Sets up a pair of network namespaces through the ip tool and runs work inside them, by one of
 * two routes. Programs go through "ip netns exec", which run_in_host and run_in_chip put in front
 * of the command; C++ functions go through run_in_netns, which forks a child, moves it with
 * enter_netns and reads its answer from a pipe. The netns_pair constructor sets ok as its very
 * last step, so each early return leaves a reason and whatever names the destructor still has to
 * delete.
 */
#include "support/netns_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* NETNS_DIR = "/run/netns";
// Shared by the constructor, which builds names from it, and the stale sweep, which recognises
// them by it.
constexpr const char* NAME_PREFIX = "kestrum-eth-";

// Keeps the names apart when one process makes several pairs.
std::atomic<int> g_counter{0};

// Turns "02:ab:00:00:00:01" into "02AB00000001".
std::string mac_hex(const std::string& colon_text) {
    std::string hex;
    for (char c : colon_text)
        if (c != ':') hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// Namespaces named for a test process that no longer runs.
void remove_stale_namespaces() {
    DIR* dir = opendir(NETNS_DIR);
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind(NAME_PREFIX, 0) != 0) continue;
        // The number ends at the next dash: "kestrum-eth-1234-0-host" gives 1234. A name without a
        // number gives 0 and is left alone.
        long pid = std::strtol(name.c_str() + strlen(NAME_PREFIX), nullptr, 10);
        // Signal 0 only asks whether the process exists. Just ESRCH counts as gone; EPERM would
        // mean that it runs under another user.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
    closedir(dir);
    // Deletion waits until the scan is over, so the directory is not changed while it is being
    // read.
    for (const std::string& name : stale) (void)run_ip({"netns", "delete", name});
}

std::vector<std::string> with_prefix(const std::string& ns, const std::string& program,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> all = {"netns", "exec", ns, program};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace

std::string ip_tool() {
    // Fixed locations are tried in order, so the result does not depend on PATH.
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

bool run_ip(const std::vector<std::string>& args, std::string* output) {
    std::string tool = ip_tool();
    if (tool.empty()) return false;
    run_options options;
    options.timeout_ms = 30000;
    run_result r = run_program(tool, args, options);
    if (output != nullptr) *output = r.out + r.err;
    return r.exit_status == 0 && !r.timed_out;
}

std::vector<uint8_t> mac_bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Takes two digits at a time, "02AB" giving 02 and AB; a single digit left at the end is
    // dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

netns_pair::netns_pair(int mtu) {
    if (geteuid() != 0) {
        skip_reason = "network namespaces need root (CAP_SYS_ADMIN, CAP_NET_ADMIN)";
        return;
    }
    if (ip_tool().empty()) {
        skip_reason = "the ip tool (iproute2) is not installed";
        return;
    }
    remove_stale_namespaces();
    int pid = static_cast<int>(getpid());
    int n = g_counter++;
    std::string base = std::string(NAME_PREFIX) + std::to_string(pid) + "-" + std::to_string(n);
    host_ns = base + "-host";
    chip_ns = base + "-chip";
    // Linux allows 15 characters in an interface name, hence the short form: "kh", a pid of 7
    // digits and "n" take 10 and leave 5 for the counter.
    host_if = "kh" + std::to_string(pid) + "n" + std::to_string(n);
    chip_if = "kc" + std::to_string(pid) + "n" + std::to_string(n);

    std::string output;
    if (!run_ip({"netns", "add", host_ns}, &output)) {
        skip_reason = "cannot create a network namespace: " + output;
        // The destructor deletes every namespace whose name is not empty. Nothing was created
        // here, so both names are cleared; when the second add fails below, only chip_ns is
        // cleared and the host namespace is still removed.
        host_ns.clear();
        chip_ns.clear();
        return;
    }
    if (!run_ip({"netns", "add", chip_ns}, &output)) {
        skip_reason = "cannot create a network namespace: " + output;
        chip_ns.clear();
        return;
    }
    std::string mtu_text = std::to_string(mtu);
    // Both ends are created directly inside their namespaces, so neither has to be moved there
    // afterwards.
    bool made = run_ip({"link", "add", host_if, "netns", host_ns, "mtu", mtu_text, "type", "veth", "peer", "name",
                        chip_if, "netns", chip_ns, "mtu", mtu_text},
                       &output);
    // No link-local address: the kernel's own IPv6 chatter stays off the pair.
    made = made && ip_host({"link", "set", host_if, "addrgenmode", "none"}) &&
           ip_chip({"link", "set", chip_if, "addrgenmode", "none"});
    // Comes after addrgenmode, because the kernel generates the link-local address when the
    // interface comes up.
    made = made && ip_host({"link", "set", host_if, "up"}) && ip_chip({"link", "set", chip_if, "up"});
    if (!made) {
        skip_reason = "cannot set up the veth pair: " + output;
        return;
    }
    run_result host_address = run_in_host("/bin/cat", {"/sys/class/net/" + host_if + "/address"});
    run_result chip_address = run_in_chip("/bin/cat", {"/sys/class/net/" + chip_if + "/address"});
    host_mac = mac_hex(host_address.out.substr(0, host_address.out.find('\n')));
    chip_mac = mac_hex(chip_address.out.substr(0, chip_address.out.find('\n')));
    // If cat fails, its output is empty or no address, and the length check catches it: a MAC
    // without colons has 12 digits.
    if (host_mac.size() != 12 || chip_mac.size() != 12) {
        skip_reason = "cannot read the veth addresses";
        return;
    }
    ok = true;
}

netns_pair::~netns_pair() {
    if (!host_ns.empty()) (void)run_ip({"netns", "delete", host_ns});
    if (!chip_ns.empty()) (void)run_ip({"netns", "delete", chip_ns});
}

std::vector<std::string> netns_pair::host_prefix() const { return {ip_tool(), "netns", "exec", host_ns}; }
std::vector<std::string> netns_pair::chip_prefix() const { return {ip_tool(), "netns", "exec", chip_ns}; }

run_result netns_pair::run_in_host(const std::string& program, const std::vector<std::string>& args,
                                   const run_options& options) const {
    return run_program(ip_tool(), with_prefix(host_ns, program, args), options);
}

run_result netns_pair::run_in_chip(const std::string& program, const std::vector<std::string>& args,
                                   const run_options& options) const {
    return run_program(ip_tool(), with_prefix(chip_ns, program, args), options);
}

bool netns_pair::ip_host(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"-n", host_ns};
    all.insert(all.end(), args.begin(), args.end());
    return run_ip(all);
}

bool netns_pair::ip_chip(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"-n", chip_ns};
    all.insert(all.end(), args.begin(), args.end());
    return run_ip(all);
}

bool enter_netns(const std::string& name, std::string& error) {
    std::string path = std::string(NETNS_DIR) + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "open " + path + ": " + std::strerror(errno);
        return false;
    }
    int joined = setns(fd, CLONE_NEWNET);
    close(fd);
    if (joined != 0) {
        error = "setns " + name + ": " + std::strerror(errno);
        return false;
    }
    // sysfs shows the interfaces of the namespace that mounted it: mount a
    // fresh one in a mount namespace of our own, as ip netns exec does.
    if (unshare(CLONE_NEWNS) != 0 || mount("", "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0) {
        error = std::string("mount namespace: ") + std::strerror(errno);
        return false;
    }
    (void)umount2("/sys", MNT_DETACH);
    // A sysfs has no backing device, so the first argument is only a label. The mount must follow
    // setns, as it takes the network namespace of the process that makes it.
    if (mount(name.c_str(), "/sys", "sysfs", 0, nullptr) != 0) {
        error = std::string("mount /sys: ") + std::strerror(errno);
        return false;
    }
    return true;
}

netns_call_result run_in_netns(const std::string& name, const std::function<std::string()>& work, int timeout_ms) {
    netns_call_result result;
    int channel[2];
    // Close-on-exec keeps programs started by work from holding the pipe open, which would delay
    // the end of file the parent waits for.
    if (pipe2(channel, O_CLOEXEC) != 0) {
        result.error = "pipe failed";
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        std::string error;
        // The first byte tells the parent how to read the rest: "+abc" is a result, "-open ..." an
        // error. An empty result still sends "+", which sets it apart from a child that died
        // silently.
        std::string text(1, '-');
        if (enter_netns(name, error)) {
            text[0] = '+';
            text += work();
        } else {
            text += error;
        }
        size_t done = 0;
        // A pipe may take only part of a long text, so writing goes on from where it stopped.
        while (done < text.size()) {
            ssize_t n = write(channel[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // Skips the exit handlers and the flushing of stdio buffers, both copied from the parent
        // by fork.
        _exit(0);
    }
    // The parent must drop its write end, or read would never report end of file.
    close(channel[1]);
    if (pid < 0) {
        close(channel[0]);
        result.error = "fork failed";
        return result;
    }
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            kill(pid, SIGKILL);
            result.error = "timed out";
            break;
        }
        pollfd p{channel[0], POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        // A poll that timed out goes back to the top, where the deadline check kills the child.
        if (r <= 0) continue;
        char buffer[4096];
        ssize_t n = read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file is the normal way out: the child has exited and its write end is closed.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    // Reaps the child on the timeout path too, so no zombie is left.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout wins over any partial text that had already arrived.
    if (!result.error.empty()) return result;
    if (text.empty() || !WIFEXITED(status)) {
        result.error = "the child ended without an answer";
        return result;
    }
    if (text[0] == '-') {
        result.error = text.substr(1);
        return result;
    }
    result.ok = true;
    result.text = text.substr(1);
    return result;
}
