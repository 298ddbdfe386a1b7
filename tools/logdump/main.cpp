// kestrum-logdump: lists the records of a log capture file.
//   kestrum-logdump [-f|--follow] [--time utc|local|relative|delta] [--raw | --pcap OUT] FILE|-
// One line per record: arrival time (UTC, ISO 8601 with microseconds, unless
// --time says otherwise), message length, message in hex and as quoted text.
// A malformed part prints "offset N: what is wrong" in its place. --raw writes
// only the messages' bytes, one after the other, and --pcap writes the records
// as a pcap file (faults then go to standard error). Exit status: 0 for a clean
// file, 1 when anything was malformed, 2 when the file cannot be read or the
// command line is wrong.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "capture_follow.h"
#include "log_capture_reader.h"
#include "pcap_records.h"

#ifndef KESTRUM_VERSION
// Fallback for a build that defines no version; it has to be a string literal, because --version
// joins it to the text around it at compile time.
#define KESTRUM_VERSION "0"
#endif

namespace {

constexpr const char usage[] =
    "usage: kestrum-logdump [--raw] FILE\n"
    "       kestrum-logdump [-f|--follow] [--time utc|local|relative|delta] [--raw | --pcap OUT] FILE|-\n";

constexpr const char help[] =
    "\n"
    "Lists the records of a log capture file (MONITOR, FWLOGS, /rif-log-file), one line each:\n"
    "arrival time, message length, message in hex and as quoted text (\\xNN for other bytes).\n"
    "\n"
    "  -f, --follow       go on printing records as they are appended, until SIGINT or SIGTERM;\n"
    "                     wait for a FILE that does not exist yet, and go over to a file that\n"
    "                     takes its name (log rotation), as tail -F does\n"
    "  --time utc         arrival time in UTC (the default)\n"
    "  --time local       arrival time in the local time zone\n"
    "  --time relative    seconds since the first record\n"
    "  --time delta       seconds since the record before\n"
    "  --raw              write only the messages' bytes\n"
    "  --pcap OUT         write the records to the pcap file OUT (link type USER0; - for standard output)\n"
    "  --help, --version  this text, the version\n"
    "  FILE               the capture file; - for standard input\n"
    "\n"
    "Exit status: 0 clean, 1 something was malformed, 2 the file cannot be read or the command line is wrong.\n";

enum class output_kind { listing, raw, pcap };

struct dump_state {
    output_kind kind = output_kind::listing;
    logdump::time_style time = logdump::time_style::utc;
    logdump::time_origin origin;
    int out_fd = 1;
    bool malformed = false;
    bool write_failed = false;
    std::string out;  // pending output, written in large pieces
    std::string path;  // the capture file as named on the command line
    logdump::capture_reader reader;
};

// A write may take only part of the data, so the loop moves on by what was taken: 1000 of 4096
// bytes leaves 3096 for the next round. `failed` is set on failure but never cleared, so one flag
// can gather the outcome of many calls.
void write_all(int fd, const char* data, size_t length, bool& failed) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, since retrying it could loop forever.
        if (n <= 0) {
            failed = true;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void write_text(int fd, const char* text) {
    bool ignored = false;
    write_all(fd, text, std::strlen(text), ignored);
}

// The buffer is emptied even when the write failed, so a broken output cannot make it grow for the
// rest of the run; the failure stays in `write_failed`.
void flush_out(dump_state& s) {
    write_all(s.out_fd, s.out.data(), s.out.size(), s.write_failed);
    s.out.clear();
}

void on_record(void* context, const logdump::capture_record& record) {
    dump_state& s = *static_cast<dump_state*>(context);
    if (s.kind == output_kind::raw) {
        s.out.append(reinterpret_cast<const char*>(record.message), record.length);
    } else if (s.kind == output_kind::pcap) {
        uint8_t packet[logdump::PCAP_RECORD_MAX];
        size_t n = logdump::pcap_packet_record(record, packet);
        s.out.append(reinterpret_cast<const char*>(packet), n);
    } else {
        // Roomy enough for the longest message: 256 bytes take at most 1024 characters as \xNN
        // text and 512 hex digits.
        char line[4096];
        size_t n = logdump::format_capture_record(record, s.time, s.origin, line, sizeof line);
        s.out.append(line, n);
    }
    if (s.out.size() >= 65536) flush_out(s);
}

void on_fault(void* context, uint64_t offset, const char* text) {
    dump_state& s = *static_cast<dump_state*>(context);
    s.malformed = true;
    char line[256];
    int n = std::snprintf(line, sizeof line, "offset %" PRIu64 ": %s\n", offset, text);
    // snprintf returns the length the whole text would have had, not what fits: 300 becomes 255,
    // the characters really in `line`, and an error becomes 0.
    size_t length = n < 0 ? 0 : static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    // In a listing the fault joins the same buffer and so keeps its place between the records. Raw
    // and pcap output must hold nothing but data, so the fault goes to standard error, after a
    // flush that puts the records before it out first.
    if (s.kind != output_kind::listing) {
        flush_out(s);
        bool ignored = false;
        write_all(2, line, length, ignored);
    } else {
        s.out.append(line, length);
    }
}

const logdump::capture_sink sink_of(dump_state& s) { return {&s, on_record, on_fault}; }

void on_piece(void* context, const uint8_t* bytes, size_t count) {
    dump_state& s = *static_cast<dump_state*>(context);
    logdump::capture_reader_feed(s.reader, bytes, count, sink_of(s));
}

void on_restart(void* context, bool replaced) {
    dump_state& s = *static_cast<dump_state*>(context);
    // A file that was replaced has ended: a record it cut short is reported.
    // A truncated one is being written anew over what was read.
    if (replaced) logdump::capture_reader_finish(s.reader, sink_of(s));
    flush_out(s);
    if (replaced) {
        write_text(2, ("kestrum-logdump: '" + s.path + "' was replaced, reading the new file from its start\n").c_str());
    } else {
        write_text(2, "kestrum-logdump: file truncated, reading it from its start\n");
    }
    s.reader = logdump::capture_reader{};
}

void on_waiting(void* context) {
    const dump_state& s = *static_cast<const dump_state*>(context);
    write_text(2, ("kestrum-logdump: '" + s.path + "' does not exist yet, waiting for it\n").c_str());
}

// Without this, a followed file that grows slowly would show nothing until 64 KiB of output had
// gathered.
void on_idle(void* context) { flush_out(*static_cast<dump_state*>(context)); }

// Returns the exit status 2, so that main can report and leave in one statement.
int fail(const std::string& text) {
    write_text(2, ("kestrum-logdump: " + text + "\n").c_str());
    return 2;
}

// Takes exact, lower-case words only; on any other word it returns false and leaves `style` as it
// was.
bool read_time_style(const char* word, logdump::time_style& style) {
    static const struct {
        const char* name;
        logdump::time_style style;
    } styles[] = {{"utc", logdump::time_style::utc},
                  {"local", logdump::time_style::local},
                  {"relative", logdump::time_style::relative},
                  {"delta", logdump::time_style::delta}};
    for (const auto& s : styles) {
        if (std::strcmp(word, s.name) == 0) {
            style = s.style;
            return true;
        }
    }
    return false;
}

// A descriptor closed when it goes out of scope (standard streams excepted).
struct owned_fd {
    // -1 stands for nothing opened and is skipped by the same test that spares 0 to 2. Don't copy
    // an owned_fd: both copies would close the descriptor.
    int fd = -1;
    ~owned_fd() {
        if (fd > 2) close(fd);
    }
};

}  // namespace

int main(int argc, char** argv) {
    static dump_state state;
    const char* path = nullptr;
    const char* pcap_path = nullptr;
    bool follow = false;
    bool raw = false;
    bool usage_error = false;
    for (int i = 1; i < argc && !usage_error; ++i) {
        const char* a = argv[i];
        const bool has_value = i + 1 < argc;
        if (std::strcmp(a, "--raw") == 0) {
            raw = true;
        } else if (std::strcmp(a, "--follow") == 0 || std::strcmp(a, "-f") == 0) {
            follow = true;
        } else if (std::strcmp(a, "--time") == 0 && has_value) {
            usage_error = !read_time_style(argv[++i], state.time);
        } else if (std::strcmp(a, "--pcap") == 0 && has_value) {
            pcap_path = argv[++i];
        } else if (std::strcmp(a, "--help") == 0) {
            write_text(1, usage);
            write_text(1, help);
            return 0;
        } else if (std::strcmp(a, "--version") == 0) {
            write_text(1, "kestrum-logdump " KESTRUM_VERSION "\n");
            return 0;
        } else if (a[0] == '-' && a[1] != '\0') {
            usage_error = true;
        } else if (path == nullptr) {
            path = a;
        } else {
            usage_error = true;
        }
    }
    if (path == nullptr || usage_error || (raw && pcap_path != nullptr)) {
        write_text(2, usage);
        return 2;
    }
    state.kind = raw ? output_kind::raw : pcap_path != nullptr ? output_kind::pcap : output_kind::listing;

    state.path = path;
    const bool by_name = std::strcmp(path, "-") != 0;
    owned_fd in;
    if (!by_name) {
        in.fd = 0;
    } else {
        in.fd = open(path, O_RDONLY | O_CLOEXEC);
        // Followed, a file that does not exist yet is waited for, as tail -F does.
        const bool awaited = in.fd < 0 && follow && errno == ENOENT;
        if (in.fd < 0 && !awaited) return fail(std::string("cannot open '") + path + "': " + std::strerror(errno));
    }
    owned_fd out;
    if (pcap_path != nullptr) {
        if (std::strcmp(pcap_path, "-") == 0) {
            out.fd = 1;
        } else {
            out.fd = open(pcap_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out.fd < 0) return fail(std::string("cannot create '") + pcap_path + "': " + std::strerror(errno));
        }
        state.out_fd = out.fd;
        uint8_t header[logdump::PCAP_FILE_HEADER_SIZE];
        logdump::pcap_file_header(header);
        state.out.append(reinterpret_cast<const char*>(header), sizeof header);
    }

    const logdump::capture_feed feed{&state, on_piece, on_restart, on_idle, on_waiting};
    bool stopped = false;
    int error = 0;
    if (follow && by_name) {
        error = logdump::follow_capture_file(path, in.fd, feed, stopped);
        in.fd = -1;  // taken over
    } else {
        error = logdump::read_capture(in.fd, follow, feed, stopped);
    }
    if (error != 0) {
        flush_out(state);
        return fail(std::string("cannot read '") + path + "': " + std::strerror(error));
    }
    // A record still being written when a follow is stopped is left unreported.
    if (!stopped) logdump::capture_reader_finish(state.reader, sink_of(state));
    flush_out(state);
    if (state.write_failed) return fail("cannot write the output");
    return state.malformed ? 1 : 0;
}
