/*
 * Walks the numeric entries of /proc and compares each descriptor's link target, as text, with the
 * device path, stopping at the first match. Nothing is kept between calls, so the answer holds
 * only for the moment of the look.
 */
#include "terminal_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrum_sim {

namespace {

bool all_digits(const char* name) {
    if (*name == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Whether one process has the device open.
bool process_holds(int proc_fd, const char* pid, const std::string& device) {
    char path[64];
    // strncpy adds no terminator when it copies all 40 bytes, hence the next line; 40 + "/fd" +
    // the terminator is 44 of 64 bytes.
    std::strncpy(path, pid, 40);
    path[40] = '\0';
    std::strcat(path, "/fd");
    int fd_dir = openat(proc_fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_dir < 0) return false;
    // On success the stream owns fd_dir, and closedir closes it; only the failure path closes it
    // by hand.
    DIR* fds = fdopendir(fd_dir);
    if (fds == nullptr) {
        close(fd_dir);
        return false;
    }
    bool holds = false;
    char target[256];
    while (!holds) {
        dirent* e = readdir(fds);
        if (e == nullptr) break;
        if (!all_digits(e->d_name)) continue;
        ssize_t n = readlinkat(fd_dir, e->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        holds = device == target;
    }
    closedir(fds);
    return holds;
}

}  // namespace

bool terminal_held_elsewhere(const std::string& device) {
    int proc_fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return true;
    DIR* procs = fdopendir(proc_fd);
    if (procs == nullptr) {
        close(proc_fd);
        return true;
    }
    char self[24];
    std::snprintf(self, sizeof self, "%ld", static_cast<long>(getpid()));
    bool held = false;
    while (!held) {
        dirent* e = readdir(procs);
        if (e == nullptr) break;
        // The UART front keeps its own slave descriptor open, so counting this process would make
        // the answer true throughout serving.
        if (!all_digits(e->d_name) || std::strcmp(e->d_name, self) == 0) continue;
        held = process_holds(proc_fd, e->d_name, device);
    }
    closedir(procs);
    return held;
}

}  // namespace kestrum_sim
