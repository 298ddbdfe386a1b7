// ZEQGET against the chip simulator over a pseudo-terminal:
//  1. leaf gets per second through the product's library (one open port);
//  2. complete `kestrum u<N> ZEQGET` runs per second;
//  3. the CPU time a kestrum run uses while it waits out a 500 ms time-out
//     (the simulator drops the reply), from wait4's resource usage.
// Prints the three figures; exits with 1 when the wait uses 5% of its wall
// time or more, or when the simulator cannot be started.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "front_end/parsed_request.h"
#include "protocol/leaf_requests.h"
#include "protocol/result_codes.h"
#include "transport/transport_table.h"

namespace {

constexpr double MEASURE_SECONDS = 3.0;
constexpr int TIMEOUT_RUNS = 3;
constexpr double CPU_TARGET_PERCENT = 5.0;
constexpr const char* DROPPED_LEAF = "00000999";

const char SCENARIO[] = R"({
  "chips": [ { "name": "bench", "identity": "C011510600000006" } ],
  "faults": [ { "kind": "no_reply", "leaf": "0x00000999" } ]
})";

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct simulator {
    pid_t pid = -1;
    int control = -1;  // the simulator's standard input; it ends when this closes
    std::string port;  // u<N>
};

bool start_simulator(const std::string& scenario_path, simulator& sim) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        return false;
    }
    sim.pid = fork();
    if (sim.pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        close(in_pipe[1]);
        close(out_pipe[0]);
        execl(KESTRUM_SIM_BIN, KESTRUM_SIM_BIN, "--scenario", scenario_path.c_str(), "--uart",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    sim.control = in_pipe[1];
    // "uart u<N> <device>\n"
    std::string line;
    char c;
    while (line.size() < 512 && read(out_pipe[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(out_pipe[0]);
    char port[16] = {};
    if (sscanf(line.c_str(), "uart %15s", port) != 1) {
        fprintf(stderr, "simulator did not start: '%s'\n", line.c_str());
        return false;
    }
    sim.port = port;
    return true;
}

void stop_simulator(simulator& sim) {
    if (sim.control >= 0) {
        close(sim.control);
    }
    if (sim.pid > 0) {
        kill(sim.pid, SIGTERM);
        waitpid(sim.pid, nullptr, 0);
    }
}

// Runs kestrum with its output discarded; returns its wall and CPU seconds.
bool run_kestrum(const std::vector<std::string>& args, int& exit_status, double& wall, double& cpu) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KESTRUM_BIN));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        execv(KESTRUM_BIN, argv.data());
        _exit(127);
    }
    if (pid < 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return false;
    }
    wall = seconds_since(start);
    cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

}  // namespace

int main() {
    char dir_template[] = "/tmp/kestrum-bench-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    const std::string scenario_path = std::string(dir_template) + "/scenario.json";
    FILE* f = fopen(scenario_path.c_str(), "w");
    if (f == nullptr || fwrite(SCENARIO, 1, sizeof SCENARIO - 1, f) != sizeof SCENARIO - 1 || fclose(f) != 0) {
        perror("scenario");
        return 1;
    }

    simulator sim;
    if (!start_simulator(scenario_path, sim)) {
        stop_simulator(sim);
        return 1;
    }
    int status = 0;

    // 1. In-process leaf gets on one open port.
    if (init_transport(sim.port.c_str(), 0) != 0) {
        status = 1;
    } else {
        dest_address dest{};
        dest.subsystem_id = 0xFFFF;
        static uint8_t value[ZEQ_MAX_DATA_SIZE];
        long requests = 0, failures = 0;
        const auto start = std::chrono::steady_clock::now();
        while (seconds_since(start) < MEASURE_SECONDS) {
            uint16_t length = 0;
            if (leaf_get(0, dest, 0x00010300, 8, value, sizeof value, length) != ZEQ_RESULT_OK) {
                ++failures;
            }
            ++requests;
        }
        const double elapsed = seconds_since(start);
        (void)deinit_transport();
        printf("ZEQGET in-process: %ld requests in %.2f s: %.0f requests/s (%ld failed)\n", requests, elapsed,
               static_cast<double>(requests) / elapsed, failures);
        if (failures != 0) {
            status = 1;
        }
    }

    // 2. Complete runs of the program.
    {
        long runs = 0, failures = 0;
        const auto start = std::chrono::steady_clock::now();
        while (seconds_since(start) < MEASURE_SECONDS) {
            int exit_status = 0;
            double wall = 0, cpu = 0;
            if (!run_kestrum({sim.port, "ZEQGET", "00010300", "8"}, exit_status, wall, cpu) || exit_status != 0) {
                ++failures;
            }
            ++runs;
        }
        const double elapsed = seconds_since(start);
        printf("ZEQGET runs of kestrum: %ld runs in %.2f s: %.1f runs/s (%ld failed)\n", runs, elapsed,
               static_cast<double>(runs) / elapsed, failures);
        if (failures != 0) {
            status = 1;
        }
    }

    // 3. CPU used while a reply never comes.
    {
        double wall_total = 0, cpu_total = 0;
        for (int i = 0; i < TIMEOUT_RUNS; ++i) {
            int exit_status = 0;
            double wall = 0, cpu = 0;
            if (!run_kestrum({sim.port, "ZEQGET", DROPPED_LEAF, "8"}, exit_status, wall, cpu) || exit_status != 2) {
                fprintf(stderr, "time-out run did not fail as expected (exit %d)\n", exit_status);
                status = 1;
            }
            wall_total += wall;
            cpu_total += cpu;
        }
        const double percent = 100.0 * cpu_total / wall_total;
        printf("Time-out wait: %d runs, %.0f ms wall and %.1f ms CPU each: %.2f%% of wall (target < %.0f%%)\n",
               TIMEOUT_RUNS, 1000.0 * wall_total / TIMEOUT_RUNS, 1000.0 * cpu_total / TIMEOUT_RUNS, percent,
               CPU_TARGET_PERCENT);
        if (percent >= CPU_TARGET_PERCENT) {
            status = 1;
        }
    }

    stop_simulator(sim);
    unlink(scenario_path.c_str());
    rmdir(dir_template);
    return status;
}
