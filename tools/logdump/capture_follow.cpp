#include "capture_follow.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace logdump {

namespace {

uint8_t buffer[65536];

// A descriptor closed when it goes out of scope.
struct owned_fd {
    int fd = -1;
    ~owned_fd() {
        if (fd >= 0) close(fd);
    }
};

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

    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stops, &previous);
    owned_fd signals{signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK)};

    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    owned_fd changes;
    if (regular) {
        changes.fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        if (changes.fd >= 0 && inotify_add_watch(changes.fd, path, IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE) < 0) {
            close(changes.fd);
            changes.fd = -1;
        }
    }

    int status = 0;
    for (;;) {
        if (regular) {
            int r = read_some(fd, feed, offset);
            if (r < 0) {
                status = -r;
                break;
            }
            if (r > 0) continue;
        }
        feed.idle(feed.context);
        // A file: wake on inotify, or every half second where inotify is not
        // available. A pipe: wake on bytes or on its writer's end.
        pollfd waits[2] = {{signals.fd, POLLIN, 0}, {regular ? changes.fd : fd, POLLIN, 0}};
        int ready = poll(waits, 2, regular ? 500 : -1);
        if (ready < 0 && errno != EINTR) {
            status = errno;
            break;
        }
        if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
            signalfd_siginfo taken;  // taken here, so it is not delivered once unblocked
            while (read(signals.fd, &taken, sizeof taken) > 0) {
            }
            stopped = true;
            break;
        }
        if (regular) {
            if (changes.fd >= 0) {
                while (read(changes.fd, buffer, sizeof buffer) > 0) {
                }
            }
            if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) < offset) {
                lseek(fd, 0, SEEK_SET);
                offset = 0;
                feed.restart(feed.context);
            }
        } else if (ready > 0 && waits[1].revents != 0) {
            int r = read_some(fd, feed, offset);  // does not block: poll said so
            if (r < 0) {
                status = -r;
                break;
            }
            if (r == 0) break;
        }
    }
    feed.idle(feed.context);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return status;
}

}  // namespace logdump
