// ZEQGET against the chip simulator over a pseudo-terminal:
//  1. leaf gets per second through the product's library (one open port);
//  2. complete `kestrum u<N> ZEQGET` runs per second;
//  3. the CPU time a kestrum run uses while it waits out a 500 ms time-out
//     (the simulator drops the reply), from wait4's resource usage;
//  4. the wall time of a complete `kestrum u<N> ZEQGET` run against that of
//     a minimal C client doing the same exchange (minimal_leaf_client.c),
//     the two run alternately: the median of the pairs' ratios. Once with
//     the simulator as the chip, and once with a chip that answers at once
//     (a pseudo-terminal served by a thread of this program), which leaves
//     only the host side to compare: the simulator's own work on every close
//     of its port (it looks which processes hold it) weighs on both runs.
//  5. the wall time of `kestrum ZEQPARSE <the usage example>` against that of
//     an empty C program, the two run alternately: the median of the pairs'
//     ratios (the start-up goal is at most 1.2).
//  6. the wall time of that one-leaf run with /report FILE against the same
//     run without, on the chip that answers at once, alternately: the median
//     of the pairs' ratios (target at most 1.05).
// Prints the figures; exits with 1 when the wait uses 5% of its wall time or
// more, when a run takes more than 1.2 times the minimal client's against
// the answering chip, when /report costs more than 1.05 times, or when the simulator cannot be started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commands/tool_ports.h"
#include "front_end/parsed_request.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"
#include "transport/transport_table.h"

namespace {

constexpr double MEASURE_SECONDS = 3.0;
constexpr int TIMEOUT_RUNS = 3;
constexpr double CPU_TARGET_PERCENT = 5.0;
constexpr const char* DROPPED_LEAF = "00000999";
constexpr int RATIO_PAIRS = 35;
constexpr double RATIO_TARGET = 1.2;
constexpr int START_UP_PAIRS = 301;
constexpr double START_UP_GOAL = 1.2;
constexpr int REPORT_PAIRS = 201;
constexpr double REPORT_TARGET = 1.05;
constexpr const char* ZEQPARSE_EXAMPLE =
    "7E000000000000000006024100FFFF00000000140001030000080064C011510600000006";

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
    std::string port;    // u<N>
    std::string device;  // the terminal behind it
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
    char device[256] = {};
    if (sscanf(line.c_str(), "uart %15s %255s", port, device) != 2) {
        fprintf(stderr, "simulator did not start: '%s'\n", line.c_str());
        return false;
    }
    sim.port = port;
    sim.device = device;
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

// Runs a program with its output discarded; returns its wall and CPU seconds.
bool run_program(const char* program, const std::vector<std::string>& args, int& exit_status, double& wall,
                 double& cpu) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        execv(program, argv.data());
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

bool run_kestrum(const std::vector<std::string>& args, int& exit_status, double& wall, double& cpu) {
    return run_program(KESTRUM_BIN, args, exit_status, wall, cpu);
}

// A chip that answers every request at once with the identity reply of the
// default chip, on a pseudo-terminal linked into the port directory as
// com<N> (the simulator's rule: the number's lock file held, then the link).
struct answering_chip {
    int master = -1;
    int lock = -1;
    std::string link;
    std::string device;
    std::string port;  // u<N>
    std::atomic<bool> stop{false};
    std::thread server;
};

bool start_answering_chip(answering_chip& chip) {
    chip.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (chip.master < 0 || grantpt(chip.master) != 0 || unlockpt(chip.master) != 0) {
        return false;
    }
    chip.device = ptsname(chip.master);
    const std::string dir = "/tmp/kestrum-" + std::to_string(getuid());
    for (int n = 255; n >= 100 && chip.port.empty(); --n) {
        const std::string lock_path = dir + "/.com" + std::to_string(n) + ".lock";
        const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock < 0) {
            return false;
        }
        const std::string link = dir + "/com" + std::to_string(n);
        if (flock(lock, LOCK_EX | LOCK_NB) != 0 || symlink(chip.device.c_str(), link.c_str()) != 0) {
            close(lock);
            continue;
        }
        chip.lock = lock;
        chip.link = link;
        chip.port = "u" + std::to_string(n);
    }
    if (chip.port.empty()) {
        return false;
    }
    // Keeps the terminal's far end open between runs, in raw mode.
    const int slave = open(chip.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || tcgetattr(slave, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    (void)tcsetattr(slave, TCSANOW, &tio);
    chip.server = std::thread([&chip, slave] {
        static const uint8_t reply[] = {0x1B, 0xA2, 0x7E, 0, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x02, 0x41, 0x00, 0xFF,
                                        0xFF, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x01, 0x03, 0x00, 0x00, 0x08,
                                        0x00, 0x64, 0xC0, 0x11, 0x51, 0x06, 0x00, 0x00, 0x00, 0x06, 0x1B, 0xB0};
        bool escape = false;
        while (!chip.stop) {
            pollfd p{chip.master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            uint8_t in[4096];
            const ssize_t got = read(chip.master, in, sizeof in);
            for (ssize_t i = 0; i < got; ++i) {
                if (escape && in[i] == 0xB0) {
                    (void)!write(chip.master, reply, sizeof reply);
                }
                escape = !escape && in[i] == 0x1B;
            }
        }
        close(slave);
    });
    return true;
}

void stop_answering_chip(answering_chip& chip) {
    chip.stop = true;
    if (chip.server.joinable()) {
        chip.server.join();
    }
    if (!chip.link.empty()) {
        unlink(chip.link.c_str());
    }
    if (chip.lock >= 0) {
        close(chip.lock);
    }
    if (chip.master >= 0) {
        close(chip.master);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs kestrum on port and the minimal client on device alternately,
// RATIO_PAIRS times each. Returns the failed pairs; the median of the pairs'
// wall-time ratios and the median times in ms.
long compare_with_client(const std::string& port, const std::string& device, double& ratio, double& kestrum_ms,
                         double& client_ms) {
    std::vector<double> kestrum_times, client_times, ratios;
    long failures = 0;
    for (int i = 0; i < RATIO_PAIRS; ++i) {
        int k_status = 0, c_status = 0;
        double k_wall = 0, c_wall = 0, cpu = 0;
        if (!run_kestrum({port, "ZEQGET", "00010300", "8"}, k_status, k_wall, cpu) ||
            !run_program(MINIMAL_CLIENT_BIN, {device, "00010300", "8"}, c_status, c_wall, cpu) || k_status != 0 ||
            c_status != 0) {
            ++failures;
            continue;
        }
        kestrum_times.push_back(1000.0 * k_wall);
        client_times.push_back(1000.0 * c_wall);
        ratios.push_back(k_wall / c_wall);
    }
    ratio = median(ratios);
    kestrum_ms = median(kestrum_times);
    client_ms = median(client_times);
    return failures;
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
            if (leaf_get(port_for(0), dest, 0x00010300, 8, value, sizeof value, length) != ZEQ_RESULT_OK) {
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

    // 4. A one-leaf run against the minimal client, alternately: with the
    //    simulator, then with the chip that answers at once.
    {
        answering_chip chip;
        if (!start_answering_chip(chip)) {
            fprintf(stderr, "cannot set up the answering chip\n");
            status = 1;
        }
        struct chip_case {
            const char* what;
            const std::string& port;
            const std::string& device;
            bool checked;  // the target applies
        };
        const chip_case chips[] = {{"the simulator", sim.port, sim.device, false},
                                   {"a chip that answers at once", chip.port, chip.device, true}};
        for (const chip_case& c : chips) {
            if (c.port.empty()) {
                continue;
            }
            double ratio = 0, kestrum_ms = 0, client_ms = 0;
            const long failures = compare_with_client(c.port, c.device, ratio, kestrum_ms, client_ms);
            printf("One-leaf run against a minimal C client, with %s: %d alternating pairs, kestrum %.2f ms, "
                   "client %.2f ms (medians): median ratio %.2f%s (%ld failed)\n",
                   c.what, RATIO_PAIRS, kestrum_ms, client_ms, ratio, c.checked ? " (target at most 1.2)" : "",
                   failures);
            if (failures != 0 || (c.checked && ratio > RATIO_TARGET)) {
                status = 1;
            }
        }
        // 6. The same one-leaf run with /report and without, alternately, on
        //    the chip that answers at once: what the run's record costs.
        if (!chip.port.empty()) {
            const std::string report = getenv("BENCH_REPORT") ? getenv("BENCH_REPORT") : std::string(dir_template) + "/runs.jsonl";
            std::vector<double> ratios, with_times, without_times;
            long report_failures = 0;
            for (int i = 0; i < REPORT_PAIRS; ++i) {
                int plain_status = 0, report_status = 0;
                double plain_wall = 0, report_wall = 0, cpu = 0;
                const bool plain_ran =
                    run_kestrum({chip.port, "ZEQGET", "00010300", "8"}, plain_status, plain_wall, cpu);
                const bool report_ran = run_kestrum({"/report", report, chip.port, "ZEQGET", "00010300", "8"},
                                                    report_status, report_wall, cpu);
                if (!plain_ran || !report_ran || plain_status != 0 || report_status != 0) {
                    ++report_failures;
                    continue;
                }
                without_times.push_back(1000.0 * plain_wall);
                with_times.push_back(1000.0 * report_wall);
                ratios.push_back(report_wall / plain_wall);
            }
            const double ratio = median(ratios);
            printf("One-leaf run with /report against the same run without, with a chip that answers at once: "
                   "%d alternating pairs, %.3f ms with, %.3f ms without (medians): median ratio %.3f (target at "
                   "most %.2f) (%ld failed)\n",
                   REPORT_PAIRS, median(with_times), median(without_times), ratio, REPORT_TARGET, report_failures);
            unlink(report.c_str());
            if (report_failures != 0 || ratio > REPORT_TARGET) {
                status = 1;
            }
        }
        stop_answering_chip(chip);
    }

    // 5. Start-up: a run that needs no device against an empty C program.
    {
        std::vector<double> kestrum_times, empty_times, ratios;
        long failures = 0;
        for (int i = 0; i < START_UP_PAIRS; ++i) {
            int k_status = 0, e_status = 0;
            double k_wall = 0, e_wall = 0, cpu = 0;
            if (!run_kestrum({"ZEQPARSE", ZEQPARSE_EXAMPLE}, k_status, k_wall, cpu) ||
                !run_program(EMPTY_PROGRAM_BIN, {}, e_status, e_wall, cpu) || k_status != 0 || e_status != 0) {
                ++failures;
                continue;
            }
            kestrum_times.push_back(1000.0 * k_wall);
            empty_times.push_back(1000.0 * e_wall);
            ratios.push_back(k_wall / e_wall);
        }
        printf("ZEQPARSE run against an empty C program: %d alternating pairs, kestrum %.3f ms, empty program "
               "%.3f ms (medians): median ratio %.2f (goal at most %.1f) (%ld failed)\n",
               START_UP_PAIRS, median(kestrum_times), median(empty_times), median(ratios), START_UP_GOAL, failures);
        if (failures != 0) {
            status = 1;
        }
    }

    stop_simulator(sim);
    unlink(scenario_path.c_str());
    rmdir(dir_template);
    return status;
}
