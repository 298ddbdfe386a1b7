#include "transport/platform/serial_ports.h"

#include "protocol/port_syntax.h"
#include "transport/host_record.h"
#include "transport/platform/usb_strings.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t NAME_SIZE = 64;
constexpr size_t GROUP_CAPACITY = 256;
constexpr size_t PATH_SIZE = PATH_MAX;


// Kernel names of one group of ports.
struct name_group {
    char names[GROUP_CAPACITY][NAME_SIZE];
    size_t count;
};

bool starts_with(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// "ttyUSB" followed by digits only.
bool is_prefix_and_number(const char* name, const char* prefix) {
    if (!starts_with(name, prefix)) {
        return false;
    }
    const char* digits = name + strlen(prefix);
    if (*digits == '\0') {
        return false;
    }
    for (; *digits != '\0'; ++digits) {
        if (*digits < '0' || *digits > '9') {
            return false;
        }
    }
    return true;
}

// Orders ttyS2 before ttyS10: the letters first, then the trailing number.
int natural_compare(const char* a, const char* b) {
    size_t alen = strlen(a), blen = strlen(b);
    size_t astem = alen, bstem = blen;
    while (astem > 0 && a[astem - 1] >= '0' && a[astem - 1] <= '9') --astem;
    while (bstem > 0 && b[bstem - 1] >= '0' && b[bstem - 1] <= '9') --bstem;
    size_t common = astem < bstem ? astem : bstem;
    int c = strncmp(a, b, common);
    if (c != 0 || astem != bstem) {
        return c != 0 ? c : (astem < bstem ? -1 : 1);
    }
    // Same stem: compare the numbers by their digits, leading zeros aside.
    const char* an = a + astem;
    const char* bn = b + bstem;
    while (*an == '0' && an[1] != '\0') ++an;
    while (*bn == '0' && bn[1] != '\0') ++bn;
    size_t ad = strlen(an), bd = strlen(bn);
    if (ad != bd) {
        return ad < bd ? -1 : 1;
    }
    c = strcmp(an, bn);
    return c != 0 ? c : strcmp(a, b);
}

void sort_group(name_group& group) {
    for (size_t i = 1; i < group.count; ++i) {
        char held[NAME_SIZE];
        memcpy(held, group.names[i], NAME_SIZE);
        size_t j = i;
        while (j > 0 && natural_compare(group.names[j - 1], held) > 0) {
            memcpy(group.names[j], group.names[j - 1], NAME_SIZE);
            --j;
        }
        memcpy(group.names[j], held, NAME_SIZE);
    }
}

void add_name(name_group& group, const char* name) {
    if (group.count < GROUP_CAPACITY && strlen(name) < NAME_SIZE) {
        memcpy(group.names[group.count], name, strlen(name) + 1);
        ++group.count;
    }
}

bool join(char* out, size_t size, const char* a, const char* b) {
    int n = snprintf(out, size, "%s/%s", a, b);
    return n > 0 && static_cast<size_t>(n) < size;
}

bool exists(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0;
}

// Copies text, cut to the field. False when it had to be cut.
bool copy_text(char (&out)[SERIAL_TEXT_SIZE], const char* text) {
    size_t length = strlen(text);
    bool fits = length < SERIAL_TEXT_SIZE;
    if (!fits) {
        length = SERIAL_TEXT_SIZE - 1;
    }
    memcpy(out, text, length);
    out[length] = '\0';
    return fits;
}

// Reads a small sysfs attribute, without its trailing line end.
bool read_attribute(const char* path, char* out, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ssize_t n = read(fd, out, size - 1);
    close(fd);
    if (n < 0) {
        return false;
    }
    out[n] = '\0';
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' ')) {
        out[--n] = '\0';
    }
    return true;
}

// The serial-core "type" attribute is 0 for a port the driver found absent.
bool is_phantom_port(const char* tty_dir) {
    char path[PATH_SIZE];
    char type[32];
    if (!join(path, sizeof path, tty_dir, "type") || !read_attribute(path, type, sizeof type)) {
        return false;
    }
    return strcmp(type, "0") == 0;
}

// The product and serial of the USB device above a tty's device.
void read_tty_usb_strings(const serial_roots& roots, const char* name, char* product, char* serial, size_t size) {
    product[0] = '\0';
    serial[0] = '\0';
    char link[PATH_SIZE];
    const int n = snprintf(link, sizeof link, "%s/class/tty/%s/device", roots.sysfs_root, name);
    if (n > 0 && static_cast<size_t>(n) < sizeof link) {
        read_usb_strings(roots.sysfs_root, link, product, serial, size);
    }
}

// The device path of a host port; false when it does not fit its field.
bool host_port_path(const serial_roots& roots, const char* name, char (&path)[SERIAL_TEXT_SIZE]) {
    char joined[PATH_SIZE];
    return join(joined, sizeof joined, roots.dev_root, name) && copy_text(path, joined);
}

// False when the device path does not fit its field.
bool describe_host_port(const serial_roots& roots, const char* name, serial_port_info& port) {
    char path[PATH_SIZE];
    if (!join(path, sizeof path, roots.dev_root, name) || !copy_text(port.path, path)) {
        return false;
    }
    (void)copy_text(port.name, name);
    char product[128];
    char serial[128];
    read_tty_usb_strings(roots, name, product, serial, sizeof product);
    if (product[0] != '\0' && serial[0] != '\0') {
        snprintf(port.description, sizeof port.description, "%s (%s, S/N %s)", path, product, serial);
    } else if (product[0] != '\0') {
        snprintf(port.description, sizeof port.description, "%s (%s)", path, product);
    } else if (serial[0] != '\0') {
        snprintf(port.description, sizeof port.description, "%s (S/N %s)", path, serial);
    } else {
        (void)copy_text(port.description, path);
    }
    return true;
}

// The host's ports in their three groups, each in natural number order.
struct host_groups {
    name_group usb;
    name_group acm;
    name_group other;
};

// USB serial adapters and CDC ACM devices: the numbered nodes in /dev.
void collect_dev_groups(const serial_roots& roots, host_groups& groups) {
    groups.usb.count = groups.acm.count = 0;
    if (DIR* dev = opendir(roots.dev_root)) {
        while (dirent* entry = readdir(dev)) {
            if (is_prefix_and_number(entry->d_name, "ttyUSB")) {
                add_name(groups.usb, entry->d_name);
            } else if (is_prefix_and_number(entry->d_name, "ttyACM")) {
                add_name(groups.acm, entry->d_name);
            }
        }
        closedir(dev);
    }
    sort_group(groups.usb);
    sort_group(groups.acm);
}

// The other serial ports: ttys that sysfs shows with a driver behind them,
// not reported absent, with a device node.
void collect_other_group(const serial_roots& roots, name_group& group) {
    group.count = 0;
    char class_dir[PATH_SIZE];
    if (join(class_dir, sizeof class_dir, roots.sysfs_root, "class/tty")) {
        if (DIR* ttys = opendir(class_dir)) {
            while (dirent* entry = readdir(ttys)) {
                const char* name = entry->d_name;
                if (name[0] == '.' || starts_with(name, "ttyUSB") || starts_with(name, "ttyACM")) {
                    continue;
                }
                char tty_dir[PATH_SIZE];
                char driver[PATH_SIZE];
                char node[PATH_SIZE];
                if (!join(tty_dir, sizeof tty_dir, class_dir, name) ||
                    !join(driver, sizeof driver, tty_dir, "device/driver") ||
                    !join(node, sizeof node, roots.dev_root, name)) {
                    continue;
                }
                if (exists(driver) && !is_phantom_port(tty_dir) && exists(node)) {
                    add_name(group, name);
                }
            }
            closedir(ttys);
        }
    }
    sort_group(group);
}

// Looks for host port u<number> among one group's ports, whose numbers start
// at next (advanced past the group). Only the port found is described.
bool find_in_group(const serial_roots& roots, const name_group& group, uint32_t number, uint32_t& next,
                   serial_port_info& port) {
    for (size_t i = 0; i < group.count && next < SERIAL_HOST_PORT_LIMIT; ++i) {
        char path[SERIAL_TEXT_SIZE];
        if (!host_port_path(roots, group.names[i], path)) {
            continue;  // a port whose path does not fit gets no number
        }
        if (next++ != number) {
            continue;
        }
        serial_port_info found{};
        if (!describe_host_port(roots, group.names[i], found)) {
            return false;
        }
        found.number = number;
        port = found;
        return true;
    }
    return false;
}

// The path of the port directory, whether or not it is safe to use.
bool port_directory_path(const serial_roots& roots, char* out, size_t size) {
    int n = roots.port_dir != nullptr ? snprintf(out, size, "%s", roots.port_dir)
                                      : snprintf(out, size, "/tmp/kestrum-%u", static_cast<unsigned>(getuid()));
    return n > 0 && static_cast<size_t>(n) < size;
}

// A port directory is safe to use when it is a real directory, not a link,
// owned by the real user, with no access for group or others.
bool is_private_directory(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

// The port directory, when it is safe to use.
bool port_directory(const serial_roots& roots, char* out, size_t size) {
    struct stat info {};
    return port_directory_path(roots, out, size) && lstat(out, &info) == 0 && is_private_directory(info);
}

// "com<N>" with N written without leading zeros, 100 to 255.
bool port_entry_number(const char* name, uint32_t& number) {
    if (!starts_with(name, "com") || name[3] < '1' || name[3] > '9') {
        return false;
    }
    number = 0;
    for (const char* digit = name + 3; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || digit - name > 6) {
            return false;
        }
        number = number * 10 + static_cast<uint32_t>(*digit - '0');
    }
    return number >= SERIAL_HOST_PORT_LIMIT && number <= SERIAL_PORT_NUMBER_MAX;
}

// Fills port from directory entry com<number>, when it leads to a device.
bool describe_directory_port(const char* directory, uint32_t number, serial_port_info& port) {
    char name[16];
    snprintf(name, sizeof name, "com%u", static_cast<unsigned>(number));
    char path[PATH_SIZE];
    if (!join(path, sizeof path, directory, name)) {
        return false;
    }
    struct stat info {};
    if (lstat(path, &info) != 0) {
        return false;
    }
    char target[PATH_SIZE];
    if (S_ISLNK(info.st_mode)) {
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n <= 0) {
            return false;
        }
        target[n] = '\0';
        if (stream_scheme_of(target) != STREAM_SERIAL) {
            // A port on another host: the link's target is its URL.
            port.number = number;
            (void)copy_text(port.name, name);
            (void)copy_text(port.description, target);
            return copy_text(port.path, target);
        }
        if (!exists(path)) {
            return false;  // a link whose device is gone
        }
    } else if (S_ISCHR(info.st_mode)) {
        snprintf(target, sizeof target, "%s", path);
    } else {
        return false;
    }
    port.number = number;
    (void)copy_text(port.name, name);
    (void)copy_text(port.description, target);
    return copy_text(port.path, path);
}

}  // namespace

void list_serial_ports(const serial_roots& roots, serial_port_visitor visit, void* context) {
    host_groups groups;
    collect_dev_groups(roots, groups);
    collect_other_group(roots, groups.other);
    uint32_t number = 0;
    const name_group* const ordered[] = {&groups.usb, &groups.acm, &groups.other};
    for (const name_group* group : ordered) {
        for (size_t i = 0; i < group->count && number < SERIAL_HOST_PORT_LIMIT; ++i) {
            serial_port_info port{};
            if (!describe_host_port(roots, group->names[i], port)) {
                continue;
            }
            port.number = number++;
            if (!visit(port, context)) {
                return;
            }
        }
    }

    char directory[PATH_SIZE];
    if (!port_directory(roots, directory, sizeof directory)) {
        return;
    }
    bool present[SERIAL_PORT_NUMBER_MAX + 1] = {};
    if (DIR* dir = opendir(directory)) {
        while (dirent* entry = readdir(dir)) {
            uint32_t entry_number = 0;
            if (port_entry_number(entry->d_name, entry_number)) {
                present[entry_number] = true;
            }
        }
        closedir(dir);
    }
    for (uint32_t n = SERIAL_HOST_PORT_LIMIT; n <= SERIAL_PORT_NUMBER_MAX; ++n) {
        serial_port_info port{};
        if (present[n] && describe_directory_port(directory, n, port) && !visit(port, context)) {
            return;
        }
    }
}

bool find_serial_port(const serial_roots& roots, uint32_t number, serial_port_info& port) {
    if (number > SERIAL_PORT_NUMBER_MAX) {
        return false;
    }
    if (number >= SERIAL_HOST_PORT_LIMIT) {
        // A port directory entry: only its own link is looked at.
        char directory[PATH_SIZE];
        serial_port_info found{};
        if (!port_directory(roots, directory, sizeof directory) ||
            !describe_directory_port(directory, number, found)) {
            return false;
        }
        port = found;
        return true;
    }
    // A host port: the groups before its own are only counted, and sysfs is
    // read only for a number past the groups that /dev shows.
    host_groups groups;
    collect_dev_groups(roots, groups);
    uint32_t next = 0;
    if (find_in_group(roots, groups.usb, number, next, port) || find_in_group(roots, groups.acm, number, next, port)) {
        return true;
    }
    if (next > number) {
        return false;  // a port of those groups that could not be described
    }
    collect_other_group(roots, groups.other);
    return find_in_group(roots, groups.other, number, next, port);
}

void explain_missing_serial_port(const serial_roots& roots, uint32_t number, char* path, size_t path_size,
                                 char* reason, size_t reason_size) {
    const char* why = nullptr;
    char directory[PATH_SIZE] = "";
    char entry[PATH_SIZE] = "";
    char name[16];
    snprintf(name, sizeof name, "com%u", static_cast<unsigned>(number));
    struct stat info {};
    if (number < SERIAL_HOST_PORT_LIMIT || number > SERIAL_PORT_NUMBER_MAX) {
        snprintf(entry, sizeof entry, "u%u", static_cast<unsigned>(number));
        why = "no serial device of this host has this number";
    } else if (!port_directory_path(roots, directory, sizeof directory)) {
        why = "the port directory's path is too long";
    } else if (lstat(directory, &info) != 0) {
        snprintf(entry, sizeof entry, "%s", directory);
        why = strerror(errno);
    } else if (!is_private_directory(info)) {
        snprintf(entry, sizeof entry, "%s", directory);
        why = "the port directory is ignored: it must be a directory of this user with mode 0700";
    } else if (!join(entry, sizeof entry, directory, name)) {
        why = "the port directory entry's path is too long";
    } else if (lstat(entry, &info) != 0) {
        why = strerror(errno);
    } else if (S_ISLNK(info.st_mode) && stat(entry, &info) != 0) {
        why = errno == ENOENT ? "the port directory entry points nowhere" : strerror(errno);
    } else {
        why = "the port directory entry is neither a terminal device nor a link to one";
    }
    snprintf(path, path_size, "%s", entry[0] != '\0' ? entry : directory);
    snprintf(reason, reason_size, "%s", why);
}

serial_roots current_serial_roots() {
    const host_scope held;
    const serial_roots& set = host().roots;
    return serial_roots{
        .dev_root = set.dev_root != nullptr ? set.dev_root : "/dev",
        .sysfs_root = set.sysfs_root != nullptr ? set.sysfs_root : "/sys",
        .port_dir = set.port_dir,
    };
}

void set_serial_roots(const serial_roots& roots) {
    const host_scope held;
    host().roots = roots;
}
