#include "sim_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "sim_clock.h"

namespace kestrum_sim {

namespace {

// -1 means not made yet; once made, the pipe is reused by later calls.
int signal_pipe[2] = {-1, -1};

// Only wakes the poll loop, as little else is allowed in a handler. errno is restored because the
// interrupted code may be about to read it.
void on_signal(int) {
    int saved = errno;
    char b = 1;
    (void)!write(signal_pipe[1], &b, 1);
    errno = saved;
}

int install_signals() {
    // The pipe must exist before the handlers that write to it. Non-blocking mode keeps a full
    // pipe from hanging the handler.
    if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 2;
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
    // Makes a write to a closed pipe return an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

// The wait until wake_ms (negative: no time-out) as ppoll takes it. A paced
// line's next byte is due at a fraction of a millisecond: a wait rounded up
// to whole milliseconds would add half a millisecond to every reply on
// average, a tenth of the exchange of a 448-byte flash block at 921 600 baud.
const timespec* wait_until(double wake_ms, timespec& wait) {
    if (wake_ms < 0) return nullptr;
    double left_ms = std::max(0.0, wake_ms - sim_now_ms());
    double whole = std::floor(left_ms / 1000.0);
    wait.tv_sec = static_cast<time_t>(whole);
    wait.tv_nsec = std::min(999999999L, static_cast<long>(std::ceil((left_ms - whole * 1000.0) * 1e6)));
    return &wait;
}

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void sim_context_init(sim_context& ctx, scenario s) {
    ctx.config = std::move(s);
    // Built from the stored scenario, so the move above must come first.
    chip_model_init(ctx.model, ctx.config);
    ctx.faults = fault_state{};
    ctx.request_count = 0;
}

int sim_handle_request(sim_context& ctx, const uint8_t* frame, size_t length, reply_plan& plan) {
    // Counted before the answer, so requests without a reply count too.
    ++ctx.request_count;
    // Shared by all calls, hence the copy into the plan.
    static uint8_t reply[zeq_frame_capacity];
    size_t reply_length = 0;
    request_info info;
    if (chip_model_answer(ctx.model, frame, length, reply, reply_length, info) != 0) return 2;
    plan = reply_plan{};
    plan.frame.assign(reply, reply + reply_length);
    fault_apply(ctx.config.faults, ctx.faults, ctx.request_count, info, plan);
    return 0;
}

int sim_serve(sim_context& ctx, const front_ops& front, const front_options& options, int control_fd, int ready_fd,
              std::string& error) {
    if (install_signals() != 0) {
        error = std::string("cannot watch signals: ") + std::strerror(errno);
        return 2;
    }
    // Timed wake-ups come when due, not up to the default 50 us later: the
    // lateness would add to every paced reply.
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    void* state = front.create();
    std::string ready;
    if (front.open(state, ctx, options, ready, error) != 0) {
        front.destroy(state);
        return 2;
    }
    write_all(ready_fd, std::string(front.name) + " " + ready + "\n");

    std::string control_text;
    std::vector<pollfd> fds;
    bool running = true;
    while (running) {
        fds.clear();
        fds.push_back({signal_pipe[0], POLLIN, 0});
        if (control_fd >= 0) fds.push_back({control_fd, POLLIN, 0});
        size_t front_first = fds.size();
        double wake_ms = -1;
        front.prepare(state, ctx, fds, wake_ms);
        timespec wait{};
        int r = ppoll(fds.data(), fds.size(), wait_until(wake_ms, wait), nullptr);
        if (r < 0 && errno != EINTR) {
            error = std::string("poll: ") + std::strerror(errno);
            break;
        }
        if (r > 0 && (fds[0].revents & POLLIN)) break;
        if (control_fd >= 0 && r > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[256];
            ssize_t n = read(control_fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                running = false;
            } else if (n > 0) {
                control_text.append(buffer, static_cast<size_t>(n));
                size_t end;
                while ((end = control_text.find('\n')) != std::string::npos) {
                    std::string line = control_text.substr(0, end);
                    control_text.erase(0, end + 1);
                    if (line == "sync") {
                        front.drain(state, ctx);
                        write_all(ready_fd, "synced\n");
                    }
                }
                if (control_text.size() > 4096) control_text.clear();
            }
        }
        if (running) front.service(state, ctx, fds.data() + front_first, fds.size() - front_first);
    }
    front.close(state, ctx);
    front.destroy(state);
    return 0;
}

}  // namespace kestrum_sim
