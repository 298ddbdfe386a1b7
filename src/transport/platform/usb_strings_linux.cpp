#include "transport/platform/usb_strings.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t PATH_SIZE = PATH_MAX;
// A tty or network interface sits a few levels below its USB device.
constexpr size_t USB_PARENT_LEVELS = 6;

bool join(char* out, size_t size, const char* a, const char* b) {
    const int n = snprintf(out, size, "%s/%s", a, b);
    return n > 0 && static_cast<size_t>(n) < size;
}

bool exists(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0;
}

// Reads a small sysfs attribute, without its trailing line end.
void read_attribute(const char* path, char* out, size_t size) {
    out[0] = '\0';
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ssize_t n = read(fd, out, size - 1);
    close(fd);
    if (n < 0) {
        n = 0;
    }
    out[n] = '\0';
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' ')) {
        out[--n] = '\0';
    }
}

}  // namespace

void read_usb_strings(const char* sysfs_root, const char* device_link, char* product, char* serial, size_t size) {
    if (size == 0) {
        return;
    }
    product[0] = '\0';
    serial[0] = '\0';
    char resolved[PATH_SIZE];
    char sys_resolved[PATH_SIZE];
    if (realpath(device_link, resolved) == nullptr || realpath(sysfs_root, sys_resolved) == nullptr) {
        return;
    }
    const size_t sys_length = strlen(sys_resolved);
    for (size_t level = 0; level < USB_PARENT_LEVELS; ++level) {
        if (strncmp(resolved, sys_resolved, sys_length) != 0 || strlen(resolved) <= sys_length ||
            resolved[sys_length] != '/') {
            return;
        }
        char probe[PATH_SIZE];
        if (join(probe, sizeof probe, resolved, "idVendor") && exists(probe)) {
            if (join(probe, sizeof probe, resolved, "product")) {
                read_attribute(probe, product, size);
            }
            if (join(probe, sizeof probe, resolved, "serial")) {
                read_attribute(probe, serial, size);
            }
            return;
        }
        char* slash = strrchr(resolved, '/');
        if (slash == nullptr || slash == resolved) {
            return;
        }
        *slash = '\0';
    }
}
