/*
 * Opens a private directory and gives each simulator a numbered link in it, guarded by a file
 * lock. port_directory_open has to succeed first, since claim and release work relative to the
 * descriptor it stores. A claim walks the candidate numbers through try_number, which fills the
 * port_link once it has both lock and link. The destructors only close descriptors, so removing
 * the link at the end takes port_link_release, called while the directory is still open.
 */
#include "port_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrum_sim {

namespace {

std::string entry_name(uint32_t port) { return "com" + std::to_string(port); }

std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string lock_name(uint32_t port) { return ".com" + std::to_string(port) + ".lock"; }

// Whether an existing link may be replaced by the holder of its number's
// lock: it points at a pseudo-terminal, so a simulator made it (one that has
// ended without removing it, since it no longer holds the lock). Links to
// anything else are the user's and are never touched.
bool made_by_a_simulator(int dir_fd, const std::string& name) {
    char target[4096];
    // readlinkat adds no terminator, hence the byte kept free for it. A target cut short by the
    // buffer still shows its first 9 characters, which is all the test needs.
    ssize_t n = readlinkat(dir_fd, name.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    return std::strncmp(target, "/dev/pts/", 9) == 0;
}

// Takes the number: its lock first (held for the simulator's life, released
// by the system however the simulator ends), then its link. Returns 0 when
// taken, 1 when the number is in use, 2 with `error` on a failure.
int try_number(const port_directory& dir, const std::string& target, uint32_t n, port_link& link, std::string& error) {
    // O_NOFOLLOW refuses a symbolic link under the lock's name. O_CLOEXEC keeps the descriptor out
    // of executed programs, which would otherwise hold the lock after the simulator ends.
    int lock = openat(dir.fd, lock_name(n).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) {
        error = "port directory " + dir.path + ": cannot create " + lock_name(n) + " (" + std::strerror(errno) + ")";
        return 2;
    }
    // LOCK_NB returns at once instead of waiting for the holder, so the search can go on to the
    // next number.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return 1;
    }
    std::string name = entry_name(n);
    int made = symlinkat(target.c_str(), dir.fd, name.c_str());
    // The leftover link is removed and made anew only under the lock, so no other simulator can be
    // claiming the same number in between.
    if (made != 0 && errno == EEXIST && made_by_a_simulator(dir.fd, name) && unlinkat(dir.fd, name.c_str(), 0) == 0)
        made = symlinkat(target.c_str(), dir.fd, name.c_str());
    if (made != 0) {
        // close may change errno, so it is saved first.
        int saved = errno;
        close(lock);
        if (saved == EEXIST) return 1;
        error = "port directory " + dir.path + ": cannot create " + name + " (" + std::strerror(saved) + ")";
        return 2;
    }
    link.port = n;
    link.lock_fd = lock;
    link.target = target;
    return 0;
}

}  // namespace

std::string default_port_directory() { return "/tmp/kestrum-" + std::to_string(getuid()); }

port_directory::~port_directory() {
    if (fd >= 0) close(fd);
}

int port_directory_open(const std::string& path, port_directory& dir, std::string& error) {
    std::string where = "port directory " + path + ": ";
    // A directory that already exists is no failure here; the checks below decide whether it is
    // usable.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = where + "cannot be created (" + std::strerror(errno) + ")";
        return 2;
    }
    struct stat link_info{};
    // lstat describes a link itself, where stat would describe what it points to and the next test
    // could never match.
    if (lstat(path.c_str(), &link_info) != 0) {
        error = where + std::strerror(errno);
        return 2;
    }
    if (S_ISLNK(link_info.st_mode)) {
        error = where + "refused: it is a symbolic link";
        return 2;
    }
    if (!S_ISDIR(link_info.st_mode)) {
        error = where + "refused: it is not a directory";
        return 2;
    }
    if (link_info.st_uid != getuid()) {
        error = where + "refused: owned by uid " + std::to_string(link_info.st_uid) + ", not " + std::to_string(getuid());
        return 2;
    }
    // Any bit for group or others is enough: 0755 leaves 055 and is refused, 0700 leaves 0.
    if ((link_info.st_mode & 077) != 0) {
        error = where + "refused: mode " + mode_text(link_info.st_mode) + " gives group or other access";
        return 2;
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = where + std::strerror(errno);
        return 2;
    }
    // The directory opened must be the one checked.
    struct stat opened{};
    // Device and inode together identify a directory, so a different one put at the path after
    // lstat is noticed.
    if (fstat(fd, &opened) != 0 || opened.st_dev != link_info.st_dev || opened.st_ino != link_info.st_ino) {
        close(fd);
        error = where + "refused: it changed while being checked";
        return 2;
    }
    // dir changes only after every check has passed; a failed call leaves its earlier descriptor
    // and path in place.
    if (dir.fd >= 0) close(dir.fd);
    dir.fd = fd;
    dir.path = path;
    return 0;
}

// Drops the lock but leaves the link in the directory; a later claim of the number replaces it if
// it points to a pseudo-terminal.
port_link::~port_link() {
    if (lock_fd >= 0) close(lock_fd);
}

int port_link_claim(const port_directory& dir, const std::string& target, uint32_t wanted, port_link& link,
                    std::string& error) {
    // A wanted number becomes a range of one: 150 tries only 150, while 0 tries 100 to 255.
    uint32_t first = wanted != 0 ? wanted : port_first;
    uint32_t last = wanted != 0 ? wanted : port_last;
    if (first < port_first || last > port_last) {
        error = "port " + std::to_string(wanted) + ": numbers run from 100 to 255";
        return 2;
    }
    for (uint32_t n = first; n <= last; ++n) {
        int status = try_number(dir, target, n, link, error);
        if (status == 0) return 0;
        if (status == 2) return 2;
    }
    if (wanted != 0) {
        error = "port u" + std::to_string(wanted) + " is taken: " + dir.path + "/" + entry_name(wanted) + " exists";
    } else {
        error = "port directory " + dir.path + ": every number from 100 to 255 is taken";
    }
    return 2;
}

void port_link_release(const port_directory& dir, port_link& link) {
    if (dir.fd < 0 || link.lock_fd < 0) return;
    char current[4096];
    ssize_t n = readlinkat(dir.fd, entry_name(link.port).c_str(), current, sizeof current - 1);
    if (n >= 0) {
        current[n] = '\0';
        // The link goes before the lock. With the lock dropped first, another simulator could take
        // the number between the comparison and the removal, and lose its new link.
        if (link.target == current) (void)unlinkat(dir.fd, entry_name(link.port).c_str(), 0);
    }
    close(link.lock_fd);
    // Makes a second release do nothing and keeps the destructor from closing the descriptor
    // again.
    link.lock_fd = -1;
}

}  // namespace kestrum_sim
