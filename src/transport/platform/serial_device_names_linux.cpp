#include "transport/platform/serial_device_names.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/text_copy.h"
#include "transport/platform/usb_strings.h"

namespace {

constexpr size_t PATH_SIZE = PATH_MAX;

// The kernel name of a device node: the last part of its path.
const char* node_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A pseudo-terminal: no class device in sysfs, no stable name in by-id.
bool is_pseudo_terminal(const serial_roots& roots, const char* resolved) {
    char pts[PATH_SIZE];
    const int prefix = snprintf(pts, sizeof pts, "%s/pts/", roots.dev_root);
    return prefix > 0 && strncmp(resolved, pts, static_cast<size_t>(prefix)) == 0;
}

void read_usb_serial(const serial_roots& roots, const char* resolved, serial_device_names& names) {
    const char* name = node_name(resolved);
    if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        return;
    }
    char link[PATH_SIZE];
    const int n = snprintf(link, sizeof link, "%s/class/tty/%s/device", roots.sysfs_root, name);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) {
        return;
    }
    char product[SERIAL_TEXT_SIZE];
    read_usb_strings(roots.sysfs_root, link, product, names.usb_serial, sizeof names.usb_serial);
}

// The first link of <dev_root>/serial/by-id, in name order, that resolves to `resolved`.
void find_by_id(const serial_roots& roots, const char* resolved, serial_device_names& names) {
    char directory[PATH_SIZE];
    int n = snprintf(directory, sizeof directory, "%s/serial/by-id", roots.dev_root);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof directory) {
        return;
    }
    DIR* dir = opendir(directory);
    if (dir == nullptr) {
        return;
    }
    char best[NAME_MAX + 1] = "";
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        char link[PATH_SIZE];
        char target[PATH_SIZE];
        n = snprintf(link, sizeof link, "%s/%s", directory, entry->d_name);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof link || realpath(link, target) == nullptr ||
            strcmp(target, resolved) != 0) {
            continue;
        }
        if (best[0] == '\0' || strcmp(entry->d_name, best) < 0) {
            snprintf(best, sizeof best, "%s", entry->d_name);
        }
    }
    closedir(dir);
    if (best[0] == '\0') {
        return;
    }
    char found[PATH_SIZE];
    n = snprintf(found, sizeof found, "%s/%s", directory, best);
    if (n > 0 && static_cast<size_t>(n) < sizeof names.by_id) {
        copy_cut_text(names.by_id, found);
    }
}

// The device a path leads to, by following the links of its last part only
// while they are absolute (a port-directory entry, a by-id link made by
// hand): a look at each. False when that does not settle it.
bool follow_absolute_links(const char* path, char (&resolved)[PATH_SIZE]) {
    snprintf(resolved, sizeof resolved, "%s", path);
    for (int hops = 0; hops < 8; ++hops) {
        struct stat seen {};
        if (lstat(resolved, &seen) != 0) {
            return false;
        }
        if (!S_ISLNK(seen.st_mode)) {
            return S_ISCHR(seen.st_mode) && resolved[0] == '/';
        }
        char target[PATH_SIZE];
        const ssize_t length = readlink(resolved, target, sizeof target - 1);
        if (length <= 0 || target[0] != '/') {
            return false;
        }
        target[length] = '\0';
        memcpy(resolved, target, static_cast<size_t>(length) + 1);
    }
    return false;
}

}  // namespace

void read_serial_device_names(const serial_roots& roots, const char* path, serial_device_names& names) {
    memset(&names, 0, sizeof names);
    char resolved[PATH_SIZE];
    if (!follow_absolute_links(path, resolved) && realpath(path, resolved) == nullptr) {
        copy_cut_text(names.device, path);
        return;
    }
    copy_cut_text(names.device, resolved);
    if (is_pseudo_terminal(roots, resolved)) {
        return;
    }
    read_usb_serial(roots, resolved, names);
    find_by_id(roots, resolved, names);
}
