// The log capture commands against the chip simulator over a pseudo-terminal:
//  1. the CPU time of an idle MONITOR over 10 s (no log traffic), as a share
//     of its wall time, from wait4's resource usage;
//  2. the same for an idle FWLOGS leaf capture at the default 20 ms interval;
//  3. the highest RIF log message rate that MONITOR records without a loss at
//     115200 and 921600 baud, the simulator pacing its bytes at that line
//     speed, as a ratio of the line's message capacity (10 bits a byte). A
//     rate counts as recorded without a loss when the numbered messages in
//     the capture run from 0 without a gap and every message due until 100 ms
//     before the end is there.
// Exits with 1 when an idle capture uses more than 1% of one core, or when the
// simulator cannot be started.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/capture_file.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

constexpr double IDLE_CPU_TARGET_PERCENT = 1.0;
constexpr int IDLE_SECONDS = 10;
constexpr int RATE_SECONDS = 3;

struct usage {
    double wall_s = 0;
    double cpu_s = 0;
    int status = -1;
};

usage run_measured(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KESTRUM_BIN));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(KESTRUM_BIN, argv.data());
        _exit(127);
    }
    usage u;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    u.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    u.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    u.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return u;
}

uint32_t sequence_of(const std::vector<uint8_t>& m) {
    size_t n = m.size();
    return n < 4 ? 0xFFFFFFFFu
                 : static_cast<uint32_t>(m[n - 4]) << 24 | static_cast<uint32_t>(m[n - 3]) << 16 |
                       static_cast<uint32_t>(m[n - 2]) << 8 | m[n - 1];
}

// Records the stream at `rate` messages a second; true when nothing was lost.
bool recorded_without_loss(unsigned baud, double rate, size_t& recorded) {
    std::string scenario = R"({ "uart": { "baud": )" + std::to_string(baud) +
                           R"( }, "logs": { "messages": [ { "text": "log message " } ], "sequence": true, "rate": )" +
                           std::to_string(static_cast<unsigned>(rate)) + " } }";
    sim_fixture sim(scenario);
    if (!sim.ok) return false;
    temp_dir files;
    const std::string cap = files.file("rif.cap");
    usage u = run_measured({"/rif-log-file", cap, "/bitrate", std::to_string(baud), sim.port, "MONITOR", "/duration",
                            std::to_string(RATE_SECONDS)});
    capture_contents file = decode_capture(read_file_bytes(cap));
    recorded = file.records.size();
    if (u.status != 0 || !file.clean) return false;
    for (size_t i = 0; i < file.records.size(); ++i)
        if (sequence_of(file.records[i].message) != i) return false;
    const double due = static_cast<unsigned>(rate) * (RATE_SECONDS - 0.1);
    return static_cast<double>(recorded) >= due;
}

}  // namespace

int main() {
    int status = 0;
    {
        sim_fixture sim(R"({ "chips": [ { "identity": "C011510600001A06", "log_leaf": { } } ] })");
        if (!sim.ok) {
            fprintf(stderr, "simulator did not start: %s\n", sim.error.c_str());
            return 1;
        }
        usage monitor = run_measured({sim.port, "MONITOR", "/duration", std::to_string(IDLE_SECONDS)});
        double monitor_share = 100.0 * monitor.cpu_s / monitor.wall_s;
        printf("idle MONITOR: %.3f s CPU in %.1f s, %.3f%% of one core\n", monitor.cpu_s, monitor.wall_s,
               monitor_share);
        temp_dir files;
        usage fwlogs = run_measured({sim.port, "FWLOGS", "/source", "leaf", "/o", files.file("fw.cap"), "/duration",
                                     std::to_string(IDLE_SECONDS)});
        double fwlogs_share = 100.0 * fwlogs.cpu_s / fwlogs.wall_s;
        printf("idle FWLOGS leaf capture, 20 ms interval: %.3f s CPU in %.1f s, %.3f%% of one core\n", fwlogs.cpu_s,
               fwlogs.wall_s, fwlogs_share);
        if (monitor.status != 0 || fwlogs.status != 0 || monitor_share > IDLE_CPU_TARGET_PERCENT ||
            fwlogs_share > IDLE_CPU_TARGET_PERCENT) {
            status = 1;
        }
    }
    // "log message " and a 4-byte number: 16 payload bytes, 20 on the wire
    // (unless the number holds a 1B, which the ratio ignores).
    const double wire_bytes = 4 + 16;
    for (unsigned baud : {115200u, 921600u}) {
        const double capacity = baud / 10.0 / wire_bytes;
        double best = 0;
        for (double ratio : {0.5, 0.8, 0.9, 0.95, 0.98, 1.0, 1.05}) {
            size_t recorded = 0;
            bool ok = recorded_without_loss(baud, ratio * capacity, recorded);
            printf("  %u baud, %.2f of capacity (%.0f messages/s): %zu recorded in %d s, %s\n", baud, ratio,
                   ratio * capacity, recorded, RATE_SECONDS, ok ? "no loss" : "LOSS");
            if (ok && ratio > best) best = ratio;
        }
        printf("MONITOR at %u baud: highest rate without a loss %.2f of the line's message capacity (%.0f messages/s)\n",
               baud, best, capacity);
    }
    return status;
}
