#include "transport/platform/netif.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "transport/platform/usb_strings.h"

namespace {

constexpr size_t INTERFACE_NAME_LIMIT = 15;  // IFNAMSIZ less the terminator
constexpr size_t PATH_SIZE = 512;

bool safe_name(const char* name) {
    // The scan stops one past the limit, enough to tell a name that is too long without reading
    // further.
    size_t length = strnlen(name, INTERFACE_NAME_LIMIT + 1);
    if (length == 0 || length > INTERFACE_NAME_LIMIT) {
        return false;
    }
    // Either name would pass the slash test yet lead to the root itself or its parent.
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        return false;
    }
    return strchr(name, '/') == nullptr;
}

// Reads at most capacity - 1 bytes of a small file, NUL-terminated.
bool read_small_file(const char* path, char* text, size_t capacity) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size_t count = 0;
    // One byte stays reserved for the terminator; the loop goes on after short reads until end of
    // file, an error or a full buffer.
    while (count + 1 < capacity) {
        ssize_t got = read(fd, text + count, capacity - 1 - count);
        if (got <= 0) {
            break;
        }
        count += static_cast<size_t>(got);
    }
    close(fd);
    text[count] = '\0';
    // An empty file counts as unreadable.
    return count > 0;
}

bool exists(const char* path) {
    struct stat info{};
    return stat(path, &info) == 0;
}

// "aa:bb:cc:dd:ee:ff\n": the number of bytes and the first six of them;
// 0 when the text is not colon-separated pairs of hex digits.
size_t parse_address(const char* text, uint8_t* mac) {
    size_t count = 0;
    const char* at = text;
    for (;;) {
        int high = hex_digit_value(at[0]);
        // The second character is read only if the first was a digit, so a text ending here is not
        // read past its terminator.
        int low = high < 0 ? -1 : hex_digit_value(at[1]);
        if (low < 0) {
            return 0;
        }
        // Longer addresses are counted in full but only six bytes are stored: a 20-byte address
        // returns 20. Bytes may also be stored before a malformed pair makes the result 0, so mac
        // is meaningful only when the length is 6.
        if (count < 6) {
            mac[count] = static_cast<uint8_t>(high * 16 + low);
        }
        ++count;
        at += 2;
        if (*at == ':') {
            // A pair must follow the colon: "aa:" fails on the next pass and returns 0.
            ++at;
            continue;
        }
        return *at == '\0' || *at == '\n' ? count : 0;
    }
}

}  // namespace

bool netif_read(const char* root, const char* name, netif_info& info) {
    info = netif_info{};
    if (!safe_name(name)) {
        return false;
    }
    char path[PATH_SIZE];
    snprintf(path, sizeof path, "%s/%s", root, name);
    if (!exists(path)) {
        return false;
    }
    info.present = true;

    char text[128];
    snprintf(path, sizeof path, "%s/%s/type", root, name);
    if (read_small_file(path, text, sizeof text)) {
        unsigned long type = strtoul(text, nullptr, 10);
        // A value above 16 bits is treated as unreadable.
        info.type = type <= 0xFFFFu ? static_cast<uint32_t>(type) : 0;
    }
    snprintf(path, sizeof path, "%s/%s/address", root, name);
    if (read_small_file(path, text, sizeof text)) {
        info.address_length = parse_address(text, info.mac);
    }
    snprintf(path, sizeof path, "%s/%s/wireless", root, name);
    info.wireless = exists(path);
    snprintf(path, sizeof path, "%s/%s/phy80211", root, name);
    info.wireless = info.wireless || exists(path);
    return true;
}

void netif_usb_serial(const char* sysfs_root, const char* name, char* serial, size_t size) {
    if (size == 0) {
        return;
    }
    serial[0] = '\0';
    char link[PATH_SIZE];
    if (!safe_name(name)) {
        return;
    }
    const int n = snprintf(link, sizeof link, "%s/class/net/%s/device", sysfs_root, name);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) {
        return;
    }
    char product[128];
    read_usb_strings(sysfs_root, link, product, serial, size < sizeof product ? size : sizeof product);
}
