// BURN against the chip simulator over a pseudo-terminal paced at 115200
// baud (10 bits a byte, 11520 bytes a second each way):
//  1. a 1 MiB image at block sizes 448 and 4056: the payload throughput and
//     its ratio to the wire limit, the time the run's frames (RIF framing and
//     escapes, ZEQ frame, flash command header, every reply) need on the line;
//  2. the CPU time of a run that waits out a 10 s erase, from wait4.
// Exits with 1 when a ratio is below 0.95, the erase wait uses 1% of its wall
// time or more, or a run fails.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "burn_bench_support.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

constexpr size_t IMAGE_BYTES = 1024 * 1024;
constexpr double RATIO_TARGET = 0.95;
constexpr double CPU_TARGET_PERCENT = 1.0;

const char SCENARIO[] = R"({
  "chips": [ { "name": "bench", "identity": "C011510600000006", "flash": { "erase_ms": 10000 } } ],
  "uart": { "baud": 115200 }
})";

// Runs kestrum with its output discarded; wall and CPU seconds.
bool timed_run(const std::vector<std::string>& args, int& exit_status, double& wall, double& cpu) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KESTRUM_BIN));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        execv(KESTRUM_BIN, argv.data());
        _exit(127);
    }
    if (pid < 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

}  // namespace

int main() {
    temp_dir dir;
    const std::string image = burn_bench::write_image(dir, IMAGE_BYTES);
    sim_fixture sim(SCENARIO);
    if (!sim.ok) {
        fprintf(stderr, "simulator did not start: %s\n", sim.error.c_str());
        return 1;
    }
    bool pass = true;
    for (const char* block : {"448", "4056"}) {
        run_options options;
        options.timeout_ms = 600000;
        sim_run r = sim.run({sim.port, "BURN", "1", image, "/block-size", block}, options);
        if (r.run.exit_status != 0) {
            fprintf(stderr, "BURN with block size %s failed (%d): %s\n", block, r.run.exit_status,
                    r.run.out.substr(0, 400).c_str());
            return 1;
        }
        const double seconds = r.run.wall_ms / 1000.0;
        const double limit = burn_bench::wire_seconds(r.transcript);
        const double ratio = limit / seconds;
        printf("BURN 1 MiB, block size %4s: %.1f s, %.0f payload bytes/s; wire limit %.1f s (%.0f bytes/s); "
               "ratio %.3f\n",
               block, seconds, IMAGE_BYTES / seconds, limit, IMAGE_BYTES / limit, ratio);
        pass = pass && ratio >= RATIO_TARGET;
    }
    int status = 0;
    double wall = 0, cpu = 0;
    if (!timed_run({sim.port, "ERASE", "1"}, status, wall, cpu) || status != 0) {
        fprintf(stderr, "ERASE failed (%d)\n", status);
        return 1;
    }
    const double percent = cpu / wall * 100.0;
    printf("ERASE waiting out a 10 s erase: %.2f s wall, %.3f s CPU (%.2f%% of the wall time)\n", wall, cpu, percent);
    pass = pass && percent < CPU_TARGET_PERCENT;
    return pass ? 0 : 1;
}
