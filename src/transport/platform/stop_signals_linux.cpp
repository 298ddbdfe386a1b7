#include "transport/platform/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/host_clock.h"
#include "common/process_end.h"

namespace {

// Everything the stop signals share with their handler, which can reach
// nothing but a global: the flag, the self-pipe that wakes the waits, and
// the dispositions the outermost scope replaced.
struct stop_signal_state {
    volatile sig_atomic_t stop;
    int wake[2];  // self-pipe: the handler writes, waits poll the read end
    int depth;    // scopes entered and not left
    bool installed;
    struct sigaction previous_int;
    struct sigaction previous_term;
};
constinit stop_signal_state g_signals{.stop = 0, .wake = {-1, -1}, .depth = 0, .installed = false,
                                      .previous_int = {}, .previous_term = {}};

void on_stop_signal(int signal_number) {
    if (g_signals.stop != 0) {
        end_by_signal(signal_number);  // the second signal: end now
        return;
    }
    g_signals.stop = 1;
    int saved = errno;
    if (g_signals.wake[1] >= 0) {
        char byte = 1;
        (void)!write(g_signals.wake[1], &byte, 1);
    }
    errno = saved;
}

void drain_wake_pipe() {
    char bytes[64];
    while (g_signals.wake[0] >= 0 && read(g_signals.wake[0], bytes, sizeof bytes) > 0) {
    }
}

int remaining(uint32_t start, uint32_t timeout_ms) {
    uint32_t elapsed = host_monotonic_ms() - start;
    return elapsed >= timeout_ms ? 0 : static_cast<int>(timeout_ms - elapsed);
}

}  // namespace

void enter_stop_signals() {
    if (g_signals.depth++ != 0) {
        return;
    }
    if (g_signals.wake[0] < 0 && pipe2(g_signals.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signals.wake[0] = g_signals.wake[1] = -1;
    }
    drain_wake_pipe();
    g_signals.stop = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call returns with EINTR
    g_signals.installed = sigaction(SIGINT, &action, &g_signals.previous_int) == 0;
    g_signals.installed = sigaction(SIGTERM, &action, &g_signals.previous_term) == 0 && g_signals.installed;
}

void leave_stop_signals() {
    if (--g_signals.depth != 0) {
        return;
    }
    sigaction(SIGINT, &g_signals.previous_int, nullptr);
    sigaction(SIGTERM, &g_signals.previous_term, nullptr);
}

bool stop_signal_received() {
    return g_signals.stop != 0;
}

void wait_for_input_or_stop(int fd, uint32_t timeout_ms) {
    uint32_t start = host_monotonic_ms();
    bool watch_fd = fd >= 0;
    for (;;) {
        if (g_signals.stop != 0) {
            return;
        }
        int left = remaining(start, timeout_ms);
        if (left == 0) {
            return;
        }
        pollfd watch[2];
        nfds_t count = 0;
        if (g_signals.wake[0] >= 0) {
            watch[count++] = {g_signals.wake[0], POLLIN, 0};
        }
        nfds_t port = count;
        if (watch_fd) {
            watch[count++] = {fd, POLLIN, 0};
        }
        if (count == 0) {
            timespec pause{left / 1000, static_cast<long>(left % 1000) * 1000000L};
            (void)nanosleep(&pause, nullptr);
            return;
        }
        int ready = poll(watch, count, left);
        if (ready < 0) {
            // Interrupted: by a stop signal (seen above) or by another signal.
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (ready == 0) {
            return;
        }
        if (port > 0 && (watch[0].revents & POLLIN) != 0) {
            return;  // the stop flag is set by now
        }
        if (watch_fd && watch[port].revents != 0) {
            int waiting = 0;
            if ((watch[port].revents & POLLIN) != 0 && ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
                return;
            }
            // Hang-up or error with nothing to read: poll would return at once
            // again and again.
            watch_fd = false;
        }
    }
}
