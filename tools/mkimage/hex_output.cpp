#include "hex_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mkimage {

namespace {

constexpr uint32_t RECORD_LENGTH = 16;

void put_record(std::string& text, uint8_t type, uint16_t address, const uint8_t* data, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    uint8_t sum = 0;
    auto put = [&](uint8_t b) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
        sum = static_cast<uint8_t>(sum + b);
    };
    text += ':';
    put(static_cast<uint8_t>(count));
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address));
    put(type);
    for (size_t i = 0; i < count; ++i) {
        put(data[i]);
    }
    const uint8_t checksum = static_cast<uint8_t>(0x100 - sum);
    text += digits[checksum >> 4];
    text += digits[checksum & 0x0F];
    text += '\n';
}

}  // namespace

std::string intel_hex_text(const image_map& map) {
    std::string text;
    uint32_t upper = 0;
    for (const image_piece& piece : map.pieces) {
        size_t done = 0;
        while (done < piece.data.size()) {
            const uint32_t at = piece.address + static_cast<uint32_t>(done);
            if ((at >> 16) != upper) {
                upper = at >> 16;
                const uint8_t base[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
                put_record(text, 4, 0, base, 2);
            }
            size_t count = RECORD_LENGTH - at % RECORD_LENGTH;
            if (count > piece.data.size() - done) {
                count = piece.data.size() - done;
            }
            put_record(text, 0, static_cast<uint16_t>(at), piece.data.data() + done, count);
            done += count;
        }
    }
    put_record(text, 1, 0, nullptr, 0);
    return text;
}

bool write_file_whole(const std::string& path, const std::string& text, std::string& error) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create '" + path + "': " + strerror(errno);
        return false;
    }
    // The mode a newly created file would get.
    const mode_t mask = umask(0);
    umask(mask);
    int failure = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    size_t written = 0;
    while (failure == 0 && written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
        } else {
            written += static_cast<size_t>(n);
        }
    }
    if (close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure == 0) {
        return true;
    }
    error = "cannot write '" + path + "': " + strerror(failure);
    unlink(temporary.c_str());
    return false;
}

}  // namespace mkimage
