#include "capture_follow.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace logdump {

namespace {

uint8_t buffer[65536];

// How often a followed file is looked at when inotify says nothing.
constexpr int LOOK_INTERVAL_MS = 500;
// At most this many buffers are read from a stream after a stop signal.
constexpr int STOP_DRAIN_PIECES = 64;

// A descriptor closed when it goes out of scope.
struct owned_fd {
    int fd = -1;
    owned_fd() = default;
    explicit owned_fd(int f) : fd(f) {}
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
    ~owned_fd() { reset(-1); }
    void reset(int f) {
        if (fd >= 0) close(fd);
        fd = f;
    }
};

// SIGINT and SIGTERM, blocked while following and taken through a signalfd;
// the previous mask comes back at the end.
struct stop_signals {
    sigset_t previous;
    owned_fd fd;
    stop_signals() {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigprocmask(SIG_BLOCK, &stops, &previous);
        fd.reset(signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
    }
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;
    ~stop_signals() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

    // Takes the signals that came, so that none is delivered once unblocked.
    void take() {
        signalfd_siginfo taken;
        while (read(fd.fd, &taken, sizeof taken) > 0) {
        }
    }
};

// Blocks until a stop signal, an event on `changes` (when it is open) or
// timeout_ms. Events are read off, not looked at. False when the following
// ends: `stopped` set by a signal, or `error` set by a failed wait.
bool wait_for_change(stop_signals& stops, int changes, int timeout_ms, bool& stopped, int& error) {
    pollfd waits[2] = {{stops.fd.fd, POLLIN, 0}, {changes, POLLIN, 0}};
    int ready = poll(waits, changes >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0 && errno != EINTR) {
        error = errno;
        return false;
    }
    if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
        stops.take();
        stopped = true;
        return false;
    }
    if (changes >= 0 && ready > 0 && waits[1].revents != 0) {
        while (read(changes, buffer, sizeof buffer) > 0) {
        }
    }
    return true;
}

// Reads what is there now. Returns 0 at the end, 1 after bytes, -errno on failure.
int read_some(int fd, const capture_feed& feed, uint64_t& offset) {
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        if (n < 0) return -errno;
        if (n == 0) return 0;
        offset += static_cast<uint64_t>(n);
        feed.piece(feed.context, buffer, static_cast<size_t>(n));
        return 1;
    }
}

// Reads a file to its present end, from its start again when it shrank below
// what was read. Returns 0 or the errno of a failed read.
int read_file_to_end(int fd, const capture_feed& feed, uint64_t& offset) {
    for (;;) {
        int r = read_some(fd, feed, offset);
        if (r < 0) return -r;
        if (r > 0) continue;
        struct stat st {};
        if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) >= offset) return 0;
        lseek(fd, 0, SEEK_SET);
        offset = 0;
        feed.restart(feed.context, false);
    }
}

// Watches the file behind `fd` for writes, or -1.
int watch_descriptor(int changes, int fd) {
    if (changes < 0) return -1;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return inotify_add_watch(changes, path, IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF);
}

// A stream that is not a regular file: read as bytes come, until its writer
// closes it. Read only when poll says bytes wait, so that a stop signal is
// never kept waiting behind a blocking read.
int follow_stream(int fd, stop_signals& stops, const capture_feed& feed, bool& stopped) {
    uint64_t offset = 0;
    for (;;) {
        feed.idle(feed.context);
        pollfd waits[2] = {{stops.fd.fd, POLLIN, 0}, {fd, POLLIN, 0}};
        int ready = poll(waits, 2, -1);
        if (ready < 0 && errno != EINTR) return errno;
        if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
            stops.take();
            stopped = true;
            // What the writer had sent before the stop is still listed (a
            // bounded amount, should it go on writing).
            for (int pieces = 0; pieces < STOP_DRAIN_PIECES; ++pieces) {
                pollfd waiting = {fd, POLLIN, 0};
                if (poll(&waiting, 1, 0) <= 0 || waiting.revents == 0) break;
                int r = read_some(fd, feed, offset);
                if (r < 0) return -r;
                if (r == 0) break;
            }
            return 0;
        }
        if (ready > 0 && waits[1].revents != 0) {
            int r = read_some(fd, feed, offset);
            if (r < 0) return -r;
            if (r == 0) return 0;
        }
    }
}

}  // namespace

int read_capture(int fd, bool follow, const capture_feed& feed, bool& stopped) {
    uint64_t offset = 0;
    stopped = false;
    if (!follow) {
        for (;;) {
            int r = read_some(fd, feed, offset);
            if (r < 0) return -r;
            if (r == 0) return 0;
        }
    }
    stop_signals stops;
    struct stat st {};
    int status = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        status = follow_stream(fd, stops, feed, stopped);
    } else {
        // A regular file given as standard input: followed as it grows.
        owned_fd changes(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (watch_descriptor(changes.fd, fd) < 0) changes.reset(-1);
        for (;;) {
            status = read_file_to_end(fd, feed, offset);
            if (status != 0) break;
            feed.idle(feed.context);
            if (!wait_for_change(stops, changes.fd, LOOK_INTERVAL_MS, stopped, status)) break;
        }
    }
    feed.idle(feed.context);
    return status;
}

int follow_capture_file(const char* path, int fd, const capture_feed& feed, bool& stopped) {
    stopped = false;
    stop_signals stops;
    owned_fd file(fd);
    owned_fd changes(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));

    // The folder is watched for names that come and go; the file for writes.
    char folder[PATH_MAX];
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(folder, sizeof folder, ".");
    } else {
        std::snprintf(folder, sizeof folder, "%.*s", slash == path ? 1 : static_cast<int>(slash - path), path);
    }
    constexpr uint32_t FOLDER_EVENTS = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;

    uint64_t offset = 0;
    struct stat current {};
    int file_watch = -1;
    if (file.fd >= 0) {
        if (fstat(file.fd, &current) != 0) return errno;
        file_watch = watch_descriptor(changes.fd, file.fd);
    } else {
        feed.waiting(feed.context);
    }
    int status = 0;
    for (;;) {
        if (file.fd >= 0) {
            status = read_file_to_end(file.fd, feed, offset);
            if (status != 0) break;
        }
        // Another file under the name (or the first one): read on in it.
        struct stat named {};
        if (stat(path, &named) == 0 &&
            (file.fd < 0 || named.st_dev != current.st_dev || named.st_ino != current.st_ino)) {
            int next = open(path, O_RDONLY | O_CLOEXEC);
            if (next >= 0 && fstat(next, &named) == 0) {
                const bool replaced = file.fd >= 0;
                if (file_watch >= 0) inotify_rm_watch(changes.fd, file_watch);
                file.reset(next);
                current = named;
                offset = 0;
                file_watch = watch_descriptor(changes.fd, file.fd);
                if (replaced) feed.restart(feed.context, true);
                continue;
            }
            if (next >= 0) close(next);
        }
        feed.idle(feed.context);
        // Watching the folder again costs little and catches a folder made,
        // or made anew, since the last look.
        if (changes.fd >= 0) (void)inotify_add_watch(changes.fd, folder, FOLDER_EVENTS);
        if (!wait_for_change(stops, changes.fd, LOOK_INTERVAL_MS, stopped, status)) break;
    }
    feed.idle(feed.context);
    return status;
}

}  // namespace logdump
