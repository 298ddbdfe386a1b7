#include "transport/platform/serial_holder.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The directory stream of a path, closed when it goes out of scope.
struct directory_stream {
    DIR* dir;
    explicit directory_stream(const char* path) : dir(opendir(path)) {}
    directory_stream(const directory_stream&) = delete;
    directory_stream& operator=(const directory_stream&) = delete;
    ~directory_stream() {
        if (dir != nullptr) {
            closedir(dir);
        }
    }
};

// A file of /proc, closed when it goes out of scope.
struct proc_file {
    FILE* file;
    explicit proc_file(const char* path) : file(fopen(path, "re")) {}
    proc_file(const proc_file&) = delete;
    proc_file& operator=(const proc_file&) = delete;
    ~proc_file() {
        if (file != nullptr) {
            fclose(file);
        }
    }
};

bool is_pid(const char* name, int& pid) {
    if (name[0] < '1' || name[0] > '9') {
        return false;
    }
    char* end = nullptr;
    long value = strtol(name, &end, 10);
    if (*end != '\0' || value <= 0 || value > INT_MAX) {
        return false;
    }
    pid = static_cast<int>(value);
    return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) {
        return a.st_rdev == b.st_rdev;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether process pid has a descriptor open on the file `device`.
bool holds_open(int pid, const struct stat& device) {
    char directory[64];
    snprintf(directory, sizeof directory, "/proc/%d/fd", pid);
    directory_stream fds(directory);
    if (fds.dir == nullptr) {
        return false;
    }
    while (dirent* entry = readdir(fds.dir)) {
        char link[128];
        struct stat target {};
        if (entry->d_name[0] != '.' && snprintf(link, sizeof link, "%s/%s", directory, entry->d_name) > 0 &&
            stat(link, &target) == 0 && same_file(target, device)) {
            return true;
        }
    }
    return false;
}

// The holder of a flock on the file `device`, from /proc/locks, whose lines
// read "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF".
bool find_lock_holder(const struct stat& device, int self, int& pid) {
    proc_file locks("/proc/locks");
    if (locks.file == nullptr) {
        return false;
    }
    char line[256];
    while (fgets(line, sizeof line, locks.file) != nullptr) {
        char kind[16];
        int holder = 0;
        unsigned major_number = 0, minor_number = 0;
        unsigned long long inode = 0;
        if (sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%llu", kind, &holder, &major_number, &minor_number, &inode) ==
                5 &&
            strcmp(kind, "FLOCK") == 0 && holder > 0 && holder != self &&
            makedev(major_number, minor_number) == device.st_dev && inode == device.st_ino) {
            pid = holder;
            return true;
        }
    }
    return false;
}

void read_command_name(int pid, char* name, size_t name_size) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    proc_file comm(path);
    if (name_size == 0) {
        return;
    }
    name[0] = '\0';
    if (comm.file != nullptr && fgets(name, static_cast<int>(name_size), comm.file) != nullptr) {
        name[strcspn(name, "\n")] = '\0';
    }
}

}  // namespace

bool find_serial_holder(const char* path, int& pid, char* name, size_t name_size) {
    struct stat device {};
    if (stat(path, &device) != 0) {
        return false;
    }
    const int self = static_cast<int>(getpid());
    // The lock's holder first: it is the one that keeps the port from us,
    // while any number of other processes may merely have it open (a
    // simulator keeps its own terminal open).
    bool found = find_lock_holder(device, self, pid);
    if (!found) {
        directory_stream proc("/proc");
        while (!found && proc.dir != nullptr) {
            dirent* entry = readdir(proc.dir);
            if (entry == nullptr) {
                break;
            }
            found = is_pid(entry->d_name, pid) && pid != self && holds_open(pid, device);
        }
    }
    if (found) {
        read_command_name(pid, name, name_size);
    }
    return found;
}

void explain_serial_open_failure(const char* path, int error, char* device, size_t device_size, char* reason,
                                 size_t reason_size) {
    char resolved[PATH_MAX];
    snprintf(device, device_size, "%s", realpath(path, resolved) != nullptr ? resolved : path);
    int pid = 0;
    char name[64];
    if ((error == EBUSY || error == EWOULDBLOCK) && find_serial_holder(path, pid, name, sizeof name)) {
        snprintf(reason, reason_size, "held by process %d (%s)", pid, name);
        return;
    }
    snprintf(reason, reason_size, "%s", strerror(error));
}
