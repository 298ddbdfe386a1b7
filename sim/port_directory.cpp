#include "port_directory.h"

#include <fcntl.h>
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

}  // namespace

std::string default_port_directory() { return "/tmp/kestrum-" + std::to_string(getuid()); }

port_directory::~port_directory() {
    if (fd >= 0) close(fd);
}

int port_directory_open(const std::string& path, port_directory& dir, std::string& error) {
    std::string where = "port directory " + path + ": ";
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = where + "cannot be created (" + std::strerror(errno) + ")";
        return 2;
    }
    struct stat link_info{};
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
    if (fstat(fd, &opened) != 0 || opened.st_dev != link_info.st_dev || opened.st_ino != link_info.st_ino) {
        close(fd);
        error = where + "refused: it changed while being checked";
        return 2;
    }
    if (dir.fd >= 0) close(dir.fd);
    dir.fd = fd;
    dir.path = path;
    return 0;
}

int port_link_claim(const port_directory& dir, const std::string& target, uint32_t wanted, uint32_t& port,
                    std::string& error) {
    uint32_t first = wanted != 0 ? wanted : port_first;
    uint32_t last = wanted != 0 ? wanted : port_last;
    if (first < port_first || last > port_last) {
        error = "port " + std::to_string(wanted) + ": numbers run from 100 to 255";
        return 2;
    }
    for (uint32_t n = first; n <= last; ++n) {
        if (symlinkat(target.c_str(), dir.fd, entry_name(n).c_str()) == 0) {
            port = n;
            return 0;
        }
        if (errno != EEXIST) {
            error = "port directory " + dir.path + ": cannot create " + entry_name(n) + " (" + std::strerror(errno) + ")";
            return 2;
        }
    }
    if (wanted != 0) {
        error = "port u" + std::to_string(wanted) + " is taken: " + dir.path + "/" + entry_name(wanted) + " exists";
    } else {
        error = "port directory " + dir.path + ": every number from 100 to 255 is taken";
    }
    return 2;
}

void port_link_release(const port_directory& dir, uint32_t port, const std::string& target) {
    if (dir.fd < 0) return;
    char current[4096];
    ssize_t n = readlinkat(dir.fd, entry_name(port).c_str(), current, sizeof current - 1);
    if (n < 0) return;
    current[n] = '\0';
    if (target == current) (void)unlinkat(dir.fd, entry_name(port).c_str(), 0);
}

}  // namespace kestrum_sim
