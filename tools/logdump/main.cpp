// kestrum-logdump: lists the records of a log capture file.
//   kestrum-logdump [--raw] FILE
// One line per record: arrival time (UTC, ISO 8601 with microseconds), message
// length, message in hex and, when every byte is printable, as quoted text.
// A malformed part prints "offset N: what is wrong" in its place. --raw writes
// only the messages' bytes, one after the other (faults then go to standard
// error). Exit status: 0 for a clean file, 1 when anything was malformed,
// 2 when the file cannot be read or the command line is wrong.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "log_capture_reader.h"

namespace {

constexpr const char usage[] = "usage: kestrum-logdump [--raw] FILE\n";

struct dump_state {
    bool raw = false;
    bool malformed = false;
    bool write_failed = false;
    std::string out;  // pending standard output, written in large pieces
};

void write_all(int fd, const char* data, size_t length, bool& failed) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void flush_out(dump_state& s) {
    write_all(1, s.out.data(), s.out.size(), s.write_failed);
    s.out.clear();
}

void on_record(void* context, const logdump::capture_record& record) {
    dump_state& s = *static_cast<dump_state*>(context);
    if (s.raw) {
        s.out.append(reinterpret_cast<const char*>(record.message), record.length);
    } else {
        char line[2048];
        size_t n = logdump::format_capture_record(record, line, sizeof line);
        s.out.append(line, n);
    }
    if (s.out.size() >= 65536) flush_out(s);
}

void on_fault(void* context, uint64_t offset, const char* text) {
    dump_state& s = *static_cast<dump_state*>(context);
    s.malformed = true;
    char line[256];
    int n = std::snprintf(line, sizeof line, "offset %" PRIu64 ": %s\n", offset, text);
    size_t length = n < 0 ? 0 : static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    if (s.raw) {
        flush_out(s);
        bool ignored = false;
        write_all(2, line, length, ignored);
    } else {
        s.out.append(line, length);
    }
}

int fail(const std::string& text) {
    std::string line = "kestrum-logdump: " + text + "\n";
    bool ignored = false;
    write_all(2, line.data(), line.size(), ignored);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    dump_state state;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--raw") == 0) {
            state.raw = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            bool ignored = false;
            write_all(1, usage, sizeof usage - 1, ignored);
            return 0;
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if (path == nullptr || argc > 3) {
        bool ignored = false;
        write_all(2, usage, sizeof usage - 1, ignored);
        return 2;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot open '") + path + "': " + std::strerror(errno));
    logdump::capture_reader reader;
    const logdump::capture_sink sink{&state, on_record, on_fault};
    static uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            flush_out(state);
            return fail(std::string("cannot read '") + path + "': " + std::strerror(error));
        }
        if (n == 0) break;
        logdump::capture_reader_feed(reader, buffer, static_cast<size_t>(n), sink);
    }
    close(fd);
    logdump::capture_reader_finish(reader, sink);
    flush_out(state);
    if (state.write_failed) return 2;
    return state.malformed ? 1 : 0;
}
