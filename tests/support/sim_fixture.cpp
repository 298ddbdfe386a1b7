/*
 * Starts the simulator as a child process with pipes on its standard input and output, and learns
 * the port and device from the first line it prints. When that has worked, run() notes the
 * transcript's size, runs kestrum, uses sync() to let the simulator catch up, and parses only the
 * lines added since. stop() ends and reaps the child, and the destructor calls it too, so a test
 * need not. raw_port stands apart: it opens a terminal directly and moves bytes under deadlines
 * taken from the steady clock.
 */
#include "support/sim_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// Clamped at zero because poll() takes a negative timeout as "wait forever".
int ms_left(clock_type::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Ends at the first pair that is not hex and ignores an odd last digit: "0A1" and "0AZZ11" both
// give the single byte 0x0A.
std::vector<uint8_t> from_hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int h = hex_value(text[i]), l = hex_value(text[i + 1]);
        if (h < 0 || l < 0) break;
        bytes.push_back(static_cast<uint8_t>(h * 16 + l));
    }
    return bytes;
}

// The value of "key" in one of the simulator's transcript lines: a string
// (which never holds quotes or escapes) or a number.
bool field(const std::string& line, const std::string& key, std::string& value) {
    // The quotes and the colon belong to the tag, so a key is not found inside a longer key or in
    // a string value. A space before the colon would not match.
    std::string tag = "\"" + key + "\":";
    size_t at = line.find(tag);
    if (at == std::string::npos) return false;
    at += tag.size();
    if (at < line.size() && line[at] == '"') {
        size_t end = line.find('"', at + 1);
        if (end == std::string::npos) return false;
        value = line.substr(at + 1, end - at - 1);
        return true;
    }
    // A number runs up to the next comma or closing brace: "baud" in {"baud":9600,"line":"8N1"}
    // gives "9600".
    size_t end = line.find_first_of(",}", at);
    if (end == std::string::npos) return false;
    value = line.substr(at, end - at);
    return true;
}

// Setting the descriptor to -1 makes a second call harmless. That matters for stdout_fd_, which
// both read_line() and stop() may close.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

std::string sim_scenario(const std::string& name) { return std::string(KESTRUM_SOURCE_DIR) + "/sim/scenarios/" + name; }

std::vector<transcript_entry> parse_transcript(const std::string& text) {
    std::vector<transcript_entry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // a line not yet complete
        std::string line = text.substr(start, end - start);
        start = end + 1;
        transcript_entry e;
        std::string value;
        // Only dir and kind are required. Any other field that is absent leaves the entry's
        // default in place.
        if (!field(line, "dir", e.dir) || !field(line, "kind", e.kind)) continue;
        if (field(line, "t_ms", value)) e.t_ms = std::strtod(value.c_str(), nullptr);
        if (field(line, "hex", value)) e.bytes = from_hex(value);
        if (field(line, "raw", value)) e.raw = from_hex(value);
        field(line, "note", e.note);
        if (field(line, "baud", value)) e.baud = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        field(line, "line", e.line);
        entries.push_back(std::move(e));
    }
    return entries;
}

sim_fixture::sim_fixture(const std::string& scenario, const sim_fixture_options& options)
    : files_(std::make_unique<temp_dir>()) {
    std::string scenario_path = scenario;
    size_t first = scenario.find_first_not_of(" \t\r\n");
    // The first character that is not white space decides, so JSON text may begin with blank lines
    // or indentation.
    if (first != std::string::npos && scenario[first] == '{') {
        scenario_path = files_->file("scenario.json");
        write_file_bytes(scenario_path, scenario);
    }
    transcript_path = files_->file("transcript.jsonl");
    std::string stderr_path = files_->file("sim-stderr.txt");

    // The launcher goes in front, so its first word becomes argv[0], the program that execv()
    // starts. execv() does not search PATH, so that word has to be a path.
    std::vector<std::string> args = options.launcher;
    for (const char* a : {KESTRUM_SIM_BIN, "--scenario", scenario_path.c_str(), "--uart", "--transcript",
                          transcript_path.c_str()})
        args.push_back(a);
    bool i2c = false;
    for (const std::string& a : options.extra_args) i2c = i2c || a == "--i2c";
    std::string port_directory = options.port_directory;
    // Inside the fixture's own temp_dir, so it is removed along with the other files.
    if (i2c && port_directory.empty()) port_directory = files_->file("ports");
    if (!port_directory.empty()) {
        args.push_back("--port-dir");
        args.push_back(port_directory);
    }
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
    // These pointers refer to the strings in args, so args must not change between here and
    // execv().
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in_pipe[2], out_pipe[2];
    // Close-on-exec keeps the pipe ends out of programs started later. A stray copy of the write
    // end would keep the simulator from seeing end of file when stop() closes its input. The
    // copies dup2() makes on 0 and 1 do not carry the flag.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return;
    }
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        error = "pipe failed";
        return;
    }
    int err_fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        if (err_fd >= 0) dup2(err_fd, 2);
        execv(argv[0], argv.data());
        // _exit() skips the exit handlers and stdio buffers copied from the test process. The 127
        // then reaches the "did not become ready" message: the pipe closes, read_line() fails and
        // stop() returns 127.
        _exit(127);
    }
    // The parent gives up the child's ends. If it kept the write end of out_pipe, read_line()
    // would not see end of file when the simulator dies and would wait out its whole timeout.
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (err_fd >= 0) close(err_fd);
    stdin_fd_ = in_pipe[1];
    stdout_fd_ = out_pipe[0];
    if (pid_ < 0) {
        close_fd(stdin_fd_);
        close_fd(stdout_fd_);
        error = "fork failed";
        return;
    }
    if (!read_line(ready_line, options.ready_timeout_ms)) {
        // Stopped before its standard error is read, so the file holds all the simulator had to
        // say.
        int status = stop();
        error = "kestrum-sim did not become ready (exit status " + std::to_string(status) +
                "): " + read_file_bytes(stderr_path);
        return;
    }
    // "uart u101 /dev/pts/4"
    size_t a = ready_line.find(' ');
    // Splits at the first two spaces only, so the device part may itself contain spaces. With no
    // first space, b is npos as well and the line is refused.
    size_t b = a == std::string::npos ? a : ready_line.find(' ', a + 1);
    if (b == std::string::npos) {
        error = "unexpected ready line: " + ready_line;
        stop();
        return;
    }
    port = ready_line.substr(a + 1, b - a - 1);
    device = ready_line.substr(b + 1);
    if (ready_line.compare(0, a, "i2c") == 0) {
        // "i2c /tmp/.../aardvark.sock /.../sim/i2c-adapter"
        i2c_socket = port;
        i2c_library_dir = device;
        ok = true;
        return;
    }
    std::string dir = options.port_directory.empty() ? "/tmp/kestrum-" + std::to_string(getuid()) : options.port_directory;
    // Drops the first letter of the port word: "u101" for user 1000 gives
    // /tmp/kestrum-1000/com101.
    link_path = dir + "/com" + port.substr(1);
    ok = true;
}

// The body runs before the members are destroyed, so the simulator has ended by the time files_
// removes the directory it writes to.
sim_fixture::~sim_fixture() { stop(); }

// Looks in stdout_buffer_ before touching the pipe, so several lines that came in one read are
// handed out one per call, even after the pipe has closed. The deadline covers the whole call;
// output that trickles in does not extend it.
bool sim_fixture::read_line(std::string& line, int timeout_ms) {
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t end = stdout_buffer_.find('\n');
        if (end != std::string::npos) {
            line = stdout_buffer_.substr(0, end);
            stdout_buffer_.erase(0, end + 1);
            return true;
        }
        if (stdout_fd_ < 0) return false;
        pollfd p{stdout_fd_, POLLIN, 0};
        int r = poll(&p, 1, ms_left(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buffer[1024];
        ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close_fd(stdout_fd_);
            return false;
        }
        stdout_buffer_.append(buffer, static_cast<size_t>(n));
    }
}

// Lines that come before "synced" are discarded. timeout_ms bounds the wait for each line, not for
// the whole exchange.
bool sim_fixture::sync(int timeout_ms) {
    if (stdin_fd_ < 0) return false;
    static const char request[] = "sync\n";
    if (write(stdin_fd_, request, sizeof request - 1) != static_cast<ssize_t>(sizeof request - 1)) return false;
    std::string line;
    while (read_line(line, timeout_ms)) {
        if (line == "synced") return true;
    }
    return false;
}

size_t sim_fixture::transcript_size() const {
    struct stat info{};
    // No file counts as size 0, so a later transcript() from that position starts at the
    // beginning.
    if (stat(transcript_path.c_str(), &info) != 0) return 0;
    return static_cast<size_t>(info.st_size);
}

std::vector<transcript_entry> sim_fixture::transcript(size_t from_byte) const {
    std::string text = read_file_bytes(transcript_path);
    if (from_byte > text.size()) return {};
    return parse_transcript(text.substr(from_byte));
}

sim_run sim_fixture::run(const std::vector<std::string>& args, const run_options& options) {
    sim_run result;
    // Taken before kestrum starts, so the entries of earlier runs stay out of this result.
    size_t from = transcript_size();
    run_options with_env = options;
    if (!i2c_socket.empty()) {
        // Put in front of the caller's entries: the environment is set in order, so a test's own
        // value for either name is set after these.
        with_env.env.insert(with_env.env.begin(), {{"LD_LIBRARY_PATH", i2c_library_dir}, {"KESTRUM_SIM_I2C_SOCKET", i2c_socket}});
    }
    result.run = run_kestrum(args, with_env);
    (void)sync();
    // Read only after sync(), since kestrum can exit before the simulator has written its last
    // lines. The result of sync() is ignored: if it fails, the entries written so far are
    // returned.
    result.transcript = transcript(from);
    return result;
}

void sim_fixture::signal(int signal_number) {
    // The guard matters because kill() with 0 or -1 addresses a whole group of processes instead
    // of one.
    if (pid_ > 0) kill(pid_, signal_number);
}

int sim_fixture::stop() {
    if (pid_ <= 0) return exit_status_;
    // End of file on its input is the simulator's cue to finish; the signals below are for one
    // that does not.
    close_fd(stdin_fd_);
    auto started = clock_type::now();
    int status = 0;
    bool termed = false, killed = false;
    for (;;) {
        // WNOHANG lets the loop watch the clock between checks, about every 5 ms, where a blocking
        // wait could never send the signals.
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        if (r < 0 && errno != EINTR) break;
        auto waited = clock_type::now() - started;
        if (!termed && waited > std::chrono::seconds(5)) {
            kill(pid_, SIGTERM);
            termed = true;
        }
        if (!killed && waited > std::chrono::seconds(10)) {
            kill(pid_, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A simulator ended by SIGTERM gives 128 + 15 = 143, one ended by SIGKILL 128 + 9 = 137.
    if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) exit_status_ = 128 + WTERMSIG(status);
    pid_ = -1;
    // Closed only after the child is gone, so that its last output does not run into a pipe
    // without a reader.
    close_fd(stdout_fd_);
    return exit_status_;
}

raw_port::raw_port(const std::string& path) {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        // Without raw mode the terminal would echo input and translate carriage returns and
        // newlines, which would alter binary frames.
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
}

raw_port::~raw_port() {
    if (fd >= 0) close(fd);
}

// A single 5 s deadline covers all the bytes. A partial write resumes at done, and a full terminal
// buffer (EAGAIN) leads to poll() until there is room.
bool raw_port::write_bytes(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    auto deadline = clock_type::now() + std::chrono::seconds(5);
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, ms_left(deadline)) <= 0) return false;
    }
    return true;
}

// A null done never ends the read, so it lasts for the full time; read_for() relies on this.
std::vector<uint8_t> raw_port::read_until(bool (*done)(const std::vector<uint8_t>& bytes), int timeout_ms) {
    return read_while([&](const std::vector<uint8_t>& bytes) { return done == nullptr || !done(bytes); }, timeout_ms);
}

std::vector<uint8_t> raw_port::read_count(size_t count, int timeout_ms) {
    return read_while([&](const std::vector<uint8_t>& bytes) { return bytes.size() < count; }, timeout_ms);
}

// The condition is tested before the first read, so read_count(0, ...) returns at once. Timeout,
// end of file and read errors all return the bytes gathered so far, so callers have to judge by
// the content.
std::vector<uint8_t> raw_port::read_while(const std::function<bool(const std::vector<uint8_t>&)>& more,
                                          int timeout_ms) {
    std::vector<uint8_t> bytes;
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (!more(bytes)) return bytes;
        int left = ms_left(deadline);
        if (left == 0) return bytes;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return bytes;
        uint8_t buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) return bytes;
    }
}

std::vector<uint8_t> raw_port::read_for(int ms) { return read_until(nullptr, ms); }
