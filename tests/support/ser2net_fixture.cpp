/*
 * Starts helper servers as child processes for a test, and ends them again. One fixture writes a
 * configuration, forks ser2net and polls the kernel's socket table until both ports listen; the
 * other forks a python3 script and reads its port from a pipe. A constructor that fails leaves ok
 * false and error set, so callers test ok first. The pid doubles as the ownership mark: -1 means
 * there is no child left to signal or reap.
 */
#include "support/ser2net_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

const char* const SER2NET = "/usr/sbin/ser2net";

// Asks with SIGTERM, then polls for up to about 2 s (100 × 20 ms) before SIGKILL. Reaping in both
// cases leaves no zombie.
void end_child(pid_t& pid) {
    // kill() with 0 or -1 would signal a whole process group or every process it may reach.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// 127.0.0.1:port in LISTEN state in /proc/net/tcp.
bool listening(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

}  // namespace

// Binds to port 0 so that the kernel picks a port, then closes the socket to let the server bind
// it. Returns 0 on failure.
int free_tcp_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) close(fd);
    return port;
}

// Looks at the table instead of connecting, so the server never sees a probe as a client.
bool wait_for_listener(int port, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (listening(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

ser2net_fixture::ser2net_fixture(const std::string& device) : files_(std::make_unique<temp_dir>()) {
    if (access(SER2NET, X_OK) != 0) {
        found = false;
        error = "ser2net is not installed (scripts/deps installs it)";
        return;
    }
    rfc2217_port = free_tcp_port();
    tcp_port = free_tcp_port();
    while (tcp_port == rfc2217_port) tcp_port = free_tcp_port();
    const std::string config = files_->file("ser2net.yaml");
    std::ostringstream yaml;
    yaml << "%YAML 1.1\n---\n";
    const std::pair<std::string, int> accepters[] = {{"telnet(rfc2217),tcp", rfc2217_port}, {"tcp", tcp_port}};
    int n = 0;
    for (const auto& [kind, port] : accepters) {
        yaml << "connection: &con" << n++ << "\n"
             << "  accepter: " << kind << ",127.0.0.1," << port << "\n"
             << "  connector: serialdev," << device << ",115200n81,local\n"
             << "  options:\n"
             << "    chardelay: false\n";
    }
    write_file_bytes(config, yaml.str());
    const std::string log = files_->file("ser2net.log");
    pid_ = fork();
    if (pid_ == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // -n: stay in the foreground; -d: log to stderr; -P: a pid file of our own.
        execl(SER2NET, SER2NET, "-n", "-d", "-c", config.c_str(), "-P", files_->file("pid").c_str(),
              static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    if (pid_ < 0) {
        error = "fork failed";
        return;
    }
    // The waits run one after the other, each with its own 10 s limit.
    ok = wait_for_listener(rfc2217_port, 10000) && wait_for_listener(tcp_port, 10000);
    if (!ok) error = "ser2net did not listen: " + read_file_bytes(log);
}

ser2net_fixture::~ser2net_fixture() {
    // Runs before files_ is destroyed, so ser2net has ended when its directory is removed.
    end_child(pid_);
}

void ser2net_fixture::kill_now() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Makes the destructor's end_child do nothing.
        pid_ = -1;
    }
}

std::string support_script(const std::string& name) {
    return std::string(KESTRUM_TEST_DATA_DIR) + "/support/" + name;
}

script_server::script_server(const std::string& script, const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The copy made by dup2 lacks close-on-exec, so it survives execv while both original pipe
        // ends close.
        dup2(pipe_fds[1], 1);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        std::vector<std::string> words = {"/usr/bin/python3", script};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once the child is gone, which ends the
    // loop below early.
    close(pipe_fds[1]);
    stdout_fd_ = pipe_fds[0];
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && line.find('\n') == std::string::npos) {
        pollfd watch{stdout_fd_, POLLIN, 0};
        if (poll(&watch, 1, 100) <= 0) continue;
        char c[64];
        ssize_t n = read(stdout_fd_, c, sizeof c);
        if (n <= 0) break;
        line.append(c, static_cast<size_t>(n));
    }
    // "40213\n" gives 40213; empty or non-numeric output gives 0, which counts as failure.
    port = std::atoi(line.c_str());
    ok = port > 0;
    if (!ok) error = "the helper " + script + " printed no port: '" + line + "'";
}

script_server::~script_server() {
    end_child(pid_);
    if (stdout_fd_ >= 0) close(stdout_fd_);
}
