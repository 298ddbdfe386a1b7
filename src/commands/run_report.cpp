#include "commands/run_report.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "commands/tool_ports.h"
#include "common/console.h"
#include "common/process_end.h"
#include "report/record_json.h"

namespace {

// The most of a run's printed text the record keeps; more is counted as cut.
constexpr size_t OUTPUT_KEPT_MAX = 8u << 20;
// A record line of a run that printed little.
constexpr size_t SHORT_LINE_SIZE = 12 * 1024;

constexpr size_t page_rounded(size_t bytes) {
    return (bytes + 4095) & ~size_t{4095};
}
constexpr size_t RECORD_ROOM = page_rounded(sizeof(run_record));
constexpr size_t RESERVATION = RECORD_ROOM + OUTPUT_KEPT_MAX;

// A run's record, the copy of its output and the signal that ended it: a
// signal handler reaches them only through a global.
struct run_report_state {
    run_record* record;
    const char* file;
    char* output;  // OUTPUT_KEPT_MAX bytes reserved, touched as they fill
    size_t output_length;
    bool output_truncated;
    volatile sig_atomic_t signal;
    std::atomic<bool> stop;
};
constinit run_report_state g_report{};

bool copy_output(const char* text, size_t length, void*) {
    if (g_report.signal != 0) {
        return false;  // the run is ending by a signal: it prints nothing more
    }
    keep_output(g_report.output, OUTPUT_KEPT_MAX, g_report.output_length, g_report.output_truncated, text, length);
    return true;
}

void on_signal(int signal_number) {
    if (g_report.signal != 0) {
        end_by_signal(signal_number);  // the second signal: end now
        return;
    }
    g_report.signal = signal_number;
    g_report.stop.store(true, std::memory_order_release);
}

void install_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns with EINTR
    (void)sigaction(SIGINT, &action, nullptr);
    (void)sigaction(SIGTERM, &action, nullptr);
}

// Appends the line with one write: 0, or errno.
int append_line(const char* path, const char* line, size_t length) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    ssize_t written;
    do {
        written = write(fd, line, length);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        error = errno;
    } else if (static_cast<size_t>(written) != length) {
        error = ENOSPC;  // a short write to a regular file: the file system is full
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

}  // namespace

run_record* tool_record() {
    return g_report.record;
}

int begin_run_report(const char* report_file, int argc, const char* const* argv, const char* command) {
    // One reservation for the record, the copy of the output and the line,
    // touched only as they fill: a run that prints little costs little.
    void* room = mmap(nullptr, RESERVATION, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) {
        console_printf("Failed to write run report '%s': %s\n", report_file, strerror(ENOMEM));
        return 2;
    }
    auto* record = static_cast<run_record*>(room);
    char* output = static_cast<char*>(room) + RECORD_ROOM;
    begin_zeroed_run_record(*record, command);
    record->argc = argc;
    record->argv = argv;
    g_report.record = record;
    g_report.file = report_file;
    g_report.output = output;
    g_report.output_length = 0;
    g_report.output_truncated = false;
    g_report.signal = 0;
    g_report.stop.store(false);
    set_run_stop(&g_report.stop);
    set_console_copy(copy_output, nullptr);
    install_signals();
    return 0;
}

int finish_run_report(int status, const char* kestrum_version) {
    run_record& record = *g_report.record;
    const int signal_number = g_report.signal;
    if (signal_number != 0) {
        record.signal = signal_number;
        status = 128 + signal_number;
        // What the signal stopped reads as cancelled to the engine; the run
        // failed by the signal.
        record.error = record_error{};
        record_failure(record.error, RECORD_STAGE_SIGNAL);
    }
    end_run_record(record, status);
    set_console_copy(nullptr, nullptr);
    const record_text text{.kestrum_version = kestrum_version,
                           .output = g_report.output,
                           .output_length = g_report.output_length,
                           .output_truncated = g_report.output_truncated};
    // Most records fit a buffer on the stack, whose pages the run has used
    // already; a longer one (a run that printed much) is counted and
    // composed in memory of its exact size.
    char short_line[SHORT_LINE_SIZE];
    size_t length = compose_run_record(record, text, short_line, sizeof short_line);
    int error = length != 0 ? append_line(g_report.file, short_line, length) : 0;
    if (length == 0) {
        const size_t needed = run_record_json_length(record, text);
        char* line = static_cast<char*>(malloc(needed + 1));
        error = ENOMEM;
        if (line != nullptr) {
            length = compose_run_record(record, text, line, needed + 1);
            error = length == 0 ? EOVERFLOW : append_line(g_report.file, line, length);
            free(line);
        }
    }
    if (error != 0 && signal_number == 0) {
        console_printf("Failed to write run report '%s': %s\n", g_report.file, strerror(error));
        status = 2;
    }
    if (signal_number != 0) {
        end_by_signal(signal_number);
    }
    // The handlers stay: the process ends as soon as this returns, and a
    // signal now finds nothing left to stop.
    return status;
}
