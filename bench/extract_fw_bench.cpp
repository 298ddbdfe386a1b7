// EXTRACT-FW on large generated Intel HEX images whose description lies at
// their end (a bank table whose last bank header is the image's last data),
// side by side with srec_info on the same files: wall time and peak memory
// of each child process, and whether EXTRACT-FW's memory stays flat as the
// file grows.
//   extract_fw_bench [SIZE_MIB ...]      default: 8 64
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/hex_image.h"

namespace {

using hex_image::word_order;

// Generates a HEX image for each requested size, runs EXTRACT-FW and, when installed, srec_info on
// it three times, and prints a row with the times, memory and ratios. Each program runs in a child
// process whose output is read through a pipe and whose usage comes from wait4; the best of the
// runs is then kept. EXTRACT-FW must exit with 0 and print the expected last bank line, which
// proves that it read to the end of the image. The peak memory figures of all sizes are compared
// at the end, and they decide the exit status together with those checks.
constexpr size_t RECORD_LENGTH = 32;
// Characters in one full data record: colon, byte count, address, record type, data, checksum and
// newline, so 1 + 2 + 4 + 2 + 64 + 2 + 1 = 76.
constexpr size_t RECORD_LINE = 1 + 2 + 4 + 2 + 2 * RECORD_LENGTH + 2 + 1;
// Leaves room below the filler for the bank table at 0 and the first header at 0x100.
constexpr uint32_t FILLER_START = 0x1000;
const uint32_t FW_INFO = hex_image::info_word(0xD0, 0x20, 0x34, 0x00);  // QN63 2.3.4
// The bytes of this word and the next reappear in the bracketed number of expected_tail in main,
// so a change here needs one there.
const uint32_t UPT_FW_INFO = hex_image::info_word(0xC0, 0x11, 0x51, 0x06);
const uint32_t UPT_EXT_INFO = hex_image::info_word(0x00, 0x00, 0x1A, 0x06);

// Writes an image of about size_bytes of text; its second bank's header is
// the last data record. Returns false when the file cannot be written.
bool write_image(const std::string& path, uint64_t size_bytes) {
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    // Rounds down to whole records. For 8 MiB, 8388608 / 76 gives 110376 records, which hold
    // 3532032 bytes of filler and put the last bank at 0x35F500.
    uint64_t records = size_bytes / RECORD_LINE;
    uint64_t filler = records * RECORD_LENGTH;
    uint32_t last_bank = static_cast<uint32_t>(FILLER_START + filler);
    hex_image::writer w;
    w.sink = out;
    w.record_length = RECORD_LENGTH;
    // The second entry points just past the filler, so a reader learns of the bank at the start
    // but finds its header only at the end.
    w.data(0, hex_image::bank_table({{1, 0, 0x100, 0x100}, {2, 1, last_bank, 0x20}}, word_order::big));
    w.data(0x100, hex_image::fw_header(FW_INFO, 0, word_order::big));
    w.fill(FILLER_START, filler, 0x5A);
    w.data(last_bank, hex_image::upt_full_header(hex_image::board_word(1, 2, 3, 4), 0, 0, UPT_FW_INFO,
                                                 UPT_EXT_INFO, word_order::big));
    w.end_of_file();
    // fclose writes out what is still buffered, so a full disk may show up only here.
    return fclose(out) == 0;
}

struct measurement {
    // Stays false when the pipe, fork or wait fails or the program could not be executed; the
    // other fields then say nothing about a run.
    bool ran = false;
    int status = -1;
    double wall_ms = 0;
    long max_rss_kib = 0;
    std::string out;
};

double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Runs program with args, its standard output collected, and measures it.
measurement measure(const std::vector<std::string>& argv) {
    measurement m;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return m;
    }
    double start = now_ms();
    pid_t pid = fork();
    if (pid < 0) {
        return m;
    }
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDERR_FILENO);
        }
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        // execvp searches PATH, which the bare name srec_info needs.
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must give up its copy of the write end, or the read loop would never see the end
    // of the output.
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        // Reading goes on once the cap is reached and only the storing stops; otherwise a
        // talkative child would block on a full pipe and never exit. For the same reason the pipe
        // is drained before the wait.
        if (m.out.size() < 65536) {
            m.out.append(buffer, static_cast<size_t>(n));
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return m;
    }
    m.wall_ms = now_ms() - start;
    // Linux gives ru_maxrss in KiB, so no conversion is needed.
    m.max_rss_kib = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // 127 is what the child exits with when execvp fails, so it is taken as "not run" and not as a
    // result.
    m.ran = m.status != 127;
    return m;
}

// Best wall time of a few runs; peak memory of the largest run.
measurement best_of(const std::vector<std::string>& argv, int runs) {
    measurement best;
    for (int i = 0; i < runs; ++i) {
        measurement m = measure(argv);
        // One run that could not start ends the series, and the caller sees ran as false.
        if (!m.ran) {
            return m;
        }
        if (!best.ran || m.wall_ms < best.wall_ms) {
            // The peak has to be saved before the faster run replaces the whole record. Runs of 12
            // ms/3000 KiB, 10 ms/2900 KiB and 11 ms/3100 KiB end as 10 ms and 3100 KiB, with the
            // status and output of the 10 ms run.
            long rss = best.ran && best.max_rss_kib > m.max_rss_kib ? best.max_rss_kib : m.max_rss_kib;
            best = m;
            best.max_rss_kib = rss;
        } else if (m.max_rss_kib > best.max_rss_kib) {
            best.max_rss_kib = m.max_rss_kib;
        }
    }
    return best;
}

bool have_program(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> sizes_mib;
    for (int i = 1; i < argc; ++i) {
        sizes_mib.push_back(strtoull(argv[i], nullptr, 10));
    }
    if (sizes_mib.empty()) {
        sizes_mib = {8, 64};
    }
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char dir_template[] = "/tmp/kestrum-bench-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    const std::string dir = dir_template;
    const bool srec = have_program("srec_info");
    const std::string expected_tail = "Bank 2 [UPT] [parent: 1]: QP7500 1.21.161  [C011510600001A06]\n";
    bool ok = true;
    std::vector<long> kestrum_rss;

    printf("EXTRACT-FW on Intel HEX images described at their end (best of 3 runs)\n");
    printf("%9s  %14s %14s  %14s %14s  %10s %10s\n", "file MiB", "kestrum ms", "kestrum KiB", "srec_info ms",
           "srec_info KiB", "time ratio", "mem ratio");
    for (uint64_t mib : sizes_mib) {
        std::string path = dir + "/image_" + std::to_string(mib) + "mib.hex";
        if (!write_image(path, mib << 20)) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        FILE* f = fopen(path.c_str(), "rb");
        fseek(f, 0, SEEK_END);
        // The ratio of text to data makes the image only roughly the requested size, so the table
        // shows the size measured on disk.
        double actual_mib = static_cast<double>(ftell(f)) / (1 << 20);
        fclose(f);

        measurement k = best_of({KESTRUM_BIN, "EXTRACT-FW", path}, 3);
        // A failed check is remembered in ok, but the row is still printed and the remaining sizes
        // are still measured.
        if (!k.ran || k.status != 0 || k.out.find(expected_tail) == std::string::npos) {
            fprintf(stderr, "EXTRACT-FW failed on %s (status %d):\n%s", path.c_str(), k.status, k.out.c_str());
            ok = false;
        }
        kestrum_rss.push_back(k.max_rss_kib);
        measurement s;
        if (srec) {
            s = best_of({"srec_info", path, "-intel"}, 3);
        }
        if (s.ran && s.status == 0) {
            printf("%9.1f  %14.1f %14ld  %14.1f %14ld  %10.2f %10.2f\n", actual_mib, k.wall_ms, k.max_rss_kib,
                   s.wall_ms, s.max_rss_kib, s.wall_ms / k.wall_ms,
                   static_cast<double>(s.max_rss_kib) / static_cast<double>(k.max_rss_kib));
        } else {
            printf("%9.1f  %14.1f %14ld  %14s %14s  %10s %10s\n", actual_mib, k.wall_ms, k.max_rss_kib, "n/a", "n/a",
                   "n/a", "n/a");
        }
        // Each image goes before the next is written, so the disk holds one at a time and the
        // directory is empty for rmdir.
        remove(path.c_str());
    }
    rmdir(dir.c_str());
    if (!srec) {
        printf("srec_info not found (scripts/deps installs srecord)\n");
    }
    printf("ratios: srec_info / kestrum (above 1: kestrum is faster or smaller)\n");

    // There is at least one entry: an empty size list was replaced by the default, and each pass
    // through the loop adds a figure or leaves the program.
    long low = kestrum_rss.front(), high = kestrum_rss.front();
    for (long r : kestrum_rss) {
        low = r < low ? r : low;
        high = r > high ? r : high;
    }
    // A streaming reader's peak memory does not follow the file size.
    const bool flat = high - low <= 1024;
    printf("kestrum peak memory from smallest to largest file: %ld KiB to %ld KiB (%s)\n", low, high,
           flat ? "constant" : "GROWS WITH FILE SIZE");
    return ok && flat ? 0 : 1;
}
