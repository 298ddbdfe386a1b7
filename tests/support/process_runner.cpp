/*
 * Runs a program with its three standard streams on pipes and collects output, exit status and
 * duration, next to small helpers for temporary directories and whole files. run_program forks,
 * then serves all pipes from one poll loop until both outputs close or the deadline passes, and
 * reaps the child last. Feeding input and reading output in the same loop keeps parent and child
 * from blocking on each other.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

void set_cloexec(int fd) {
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

run_result run_program(const std::string& path, const std::vector<std::string>& args,
                       const run_options& options) {
    run_result result;
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) {
        result.err = "pipe failed";
        return result;
    }
    // The parent's ends must not survive the exec. A program holding the write end of its own
    // stdin would never see end of file there.
    for (int fd : {out_pipe[0], err_pipe[0], in_pipe[1]}) set_cloexec(fd);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    // The pointers borrow from path and args, which stay alive for the whole call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(in_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        // 127 is what a shell reports for a command it cannot run; a failed execv gives the same.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // With the child's ends still open here, the reads below would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.err = "fork failed";
        return result;
    }

    // Writing to a program that has closed its stdin then fails with EPIPE instead of killing the
    // test process. The setting is process-wide and stays after the return.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (options.stdin_data.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of more than the pipe holds could stall the loop while the child itself
        // waits for its output to be read.
        fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    }

    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    auto deadline = start + std::chrono::milliseconds(options.timeout_ms);
    // Pending input alone does not keep the loop going.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        // An index of -1 marks a stream that is closed and therefore not polled this round.
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_fd >= 0) { out_i = n; fds[n++] = {out_fd, POLLIN, 0}; }
        if (err_fd >= 0) { err_i = n; fds[n++] = {err_fd, POLLIN, 0}; }
        if (in_fd >= 0) { in_i = n; fds[n++] = {in_fd, POLLOUT, 0}; }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        int r = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left));
        // After EINTR the revents are still 0 from the initialisation, so the round does nothing
        // and the time left is computed anew.
        if (r < 0 && errno != EINTR) break;
        char buffer[65536];
        auto drain = [&](int index, int& fd, std::string& sink) {
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) {
                sink.append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // Closing happens at end of file, not at the hang-up event, so data still in the
                // pipe is read first.
                close(fd);
                fd = -1;
            }
        };
        drain(out_i, out_fd, result.out);
        drain(err_i, err_fd, result.err);
        if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in_fd, options.stdin_data.data() + written,
                                options.stdin_data.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            if (put < 0 || written == options.stdin_data.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    if (in_fd >= 0) close(in_fd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // Follows the shell's convention: a program killed at the deadline by SIGKILL, signal 9,
        // reports 137.
        result.exit_status = 128 + WTERMSIG(status);
    }
    return result;
}

run_result run_kestrum(const std::vector<std::string>& args, const run_options& options) {
    return run_program(KESTRUM_BIN, args, options);
}

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrum-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place and needs a writable, terminated buffer.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) abort();
    path = buffer.data();
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // The error_code overload does not report failures by throwing, which suits a destructor.
    std::filesystem::remove_all(path, ignored);
}

std::string read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    content << in.rdbuf();
    return content.str();
}

void write_file_bytes(const std::string& path, const std::string& bytes) {
    // Opening already creates or empties the file, so writing "" leaves an empty one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
