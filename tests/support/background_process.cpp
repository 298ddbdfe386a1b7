/*
 * Forks and executes a program with its output and errors going to two files in a temporary
 * directory, which the test can read while the program runs. Both wait_for_output and wait poll
 * waitpid, and whichever sees the exit first stores the status in result_ and sets ended_. After
 * that the pid is reaped and may belong to another process, so signal, cpu_ms and the destructor
 * check ended_ before using it.
 */
#include "support/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

background_process::background_process(const std::string& path, const std::vector<std::string>& args)
    : files_(std::make_unique<temp_dir>()) {
    // Built before the fork so that the child has nothing to allocate before execv. The pointers
    // borrow from path and args, which outlive the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::string out = files_->file("stdout");
    std::string err = files_->file("stderr");
    pid_ = fork();
    if (pid_ == 0) {
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0) _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // The test's own handlers and masks are not the program's.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // True as soon as the fork worked. A program that could not be executed shows up later as exit
    // status 127.
    started = pid_ > 0;
}

background_process::~background_process() {
    if (started && !ended_) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string background_process::output() const {
    return read_file_bytes(files_->file("stdout"));
}

std::string background_process::error_output() const {
    return read_file_bytes(files_->file("stderr"));
}

long background_process::cpu_ms() const {
    if (!started || ended_) return -1;
    // /proc/PID/stat: the fields after the command name's closing parenthesis,
    // utime and stime being the 12th and 13th of them, in clock ticks.
    const std::string stat = read_file_bytes("/proc/" + std::to_string(pid_) + "/stat");
    // The command name may itself contain spaces and parentheses, so the search runs from the end.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) ticks += std::stol(field);
    }
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

bool background_process::wait_for_output(const std::string& text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (output().find(text) != std::string::npos) return true;
        // The exit was already collected, so the output just read was final.
        if (ended_) return false;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            // Death by a signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
            result_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // The program may have printed the text between the read above and its exit, so the
            // file is read once more.
            return output().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void background_process::signal(int signal_number) {
    if (started && !ended_) kill(pid_, signal_number);
}

run_result background_process::wait(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (started && !ended_) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            result_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // The loop goes on after the kill until waitpid has collected the process, so the call
        // returns somewhat later than timeout_ms and the status becomes 137.
        if (std::chrono::steady_clock::now() >= deadline) {
            result_.timed_out = true;
            kill(pid_, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result_.out = output();
    result_.err = read_file_bytes(files_->file("stderr"));
    return result_;
}
