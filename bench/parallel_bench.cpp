// Many boards from one program: N = 1, 2, 4 and 8 boards (chip simulators
// paced at 921 600 baud) each burning a 32 KiB image at the same time, as N
// kestrum processes against N threads of one program, and prints one table
// of throughputs, each as a ratio to N times the wire limit (every request
// and reply of a board's burn, RIF framing included, at baud/10 bytes a
// second, over the wall time of the whole batch: start-up, open, burn and
// close of every board).
//
// The columns after the processes are programs that take the image, the baud
// and the port words and burn them all at once, one thread per board: the C
// program bench/parallel_burn_client.c, and any given with --column (e.g. a
// Python one). Each column also gets its ratio to the processes' column.
//   parallel_bench [--runs R] [--column 'NAME=PROGRAM [ARGS...]']...
// Each cell is the median of R runs (default 3). Exits with 1 when a burn
// failed, 2 on a bad argument.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "burn_support.h"

extern char** environ;

namespace {

constexpr unsigned BAUD = 921600;
constexpr double LINE_BYTES_PER_SECOND = BAUD / 10.0;
constexpr size_t IMAGE_BYTES = 32 * 1024;
constexpr size_t BOARD_COUNTS[] = {1, 2, 4, 8};

const char SCENARIO[] = R"({
  "chips": [ { "name": "board", "identity": "C011510600000006", "flash": {} } ],
  "uart": { "baud": 921600 }
})";

// A column of threads in one program: its name and the command line before
// the image, the baud and the ports.
struct program_column {
    std::string name;
    std::vector<std::string> command;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Starts a program with its output to /dev/null. The child's pid, or -1.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Waits for every child; true when each exited with 0.
bool wait_all(const std::vector<pid_t>& children) {
    bool all = true;
    for (pid_t child : children) {
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            all = false;
        }
    }
    return all;
}

struct batch {
    bool ok = false;
    double wall_ms = 0;
    double ratio = 0;
};

// One batch on the boards: `start` launches what burns them; the ratio from
// the transcripts the batch wrote.
template <typename Start>
batch run_batch(const std::vector<std::unique_ptr<sim_fixture>>& boards, Start start) {
    std::vector<size_t> from;
    for (const auto& board : boards) from.push_back(board->transcript_size());
    const auto begin = std::chrono::steady_clock::now();
    batch result;
    result.ok = wait_all(start());
    result.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    double wire_ms = 0;
    for (size_t i = 0; i < boards.size(); ++i) {
        (void)boards[i]->sync();
        wire_ms += static_cast<double>(wire_use_of(boards[i]->transcript(from[i])).bytes) / LINE_BYTES_PER_SECOND * 1000.0;
    }
    result.ratio = wire_ms / (static_cast<double>(boards.size()) * result.wall_ms);
    return result;
}

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<program_column> columns{{"N threads, C", {PARALLEL_BURN_CLIENT_BIN}}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "--column" && i + 1 < argc) {
            const std::string given = argv[++i];
            const size_t equals = given.find('=');
            std::vector<std::string> command = equals == std::string::npos ? std::vector<std::string>{}
                                                                           : split_words(given.substr(equals + 1));
            if (command.empty()) {
                fprintf(stderr, "parallel_bench: --column wants NAME=PROGRAM [ARGS...]\n");
                return 2;
            }
            columns.push_back({given.substr(0, equals), command});
        } else {
            fprintf(stderr, "usage: parallel_bench [--runs R] [--column 'NAME=PROGRAM [ARGS...]']...\n");
            return 2;
        }
    }
    if (runs < 1 || runs > 100) {
        fprintf(stderr, "parallel_bench: --runs from 1 to 100\n");
        return 2;
    }
    temp_dir dir;
    const std::string image = write_burn_image(dir, IMAGE_BYTES);
    std::vector<std::unique_ptr<sim_fixture>> boards;
    bool all_good = true;

    printf("BURN of a 32 KiB image on N boards at once, %u baud, block size 448, median of %d runs;\n"
           "throughput as a ratio to N x the wire limit (%.0f bytes/s a board)\n\n",
           BAUD, runs, LINE_BYTES_PER_SECOND);
    std::string header = "| boards | N `kestrum` processes |";
    std::string rule = "|---|---|";
    for (const program_column& column : columns) {
        header += " " + column.name + " | " + column.name + " / processes |";
        rule += "---|---|";
    }
    printf("%s\n%s\n", header.c_str(), rule.c_str());
    fflush(stdout);
    for (size_t count : BOARD_COUNTS) {
        while (boards.size() < count) {
            boards.push_back(std::make_unique<sim_fixture>(SCENARIO));
            if (!boards.back()->ok) {
                fprintf(stderr, "simulator did not start: %s\n", boards.back()->error.c_str());
                return 1;
            }
        }
        std::vector<std::unique_ptr<sim_fixture>> used;
        for (size_t i = 0; i < count; ++i) used.push_back(std::move(boards[i]));
        std::vector<std::string> ports;
        for (const auto& board : used) ports.push_back(board->port);

        std::vector<double> process_ratios;
        std::vector<std::vector<double>> column_ratios(columns.size());
        std::string failures;
        // The columns take turns run by run, so that a slow spell of the
        // machine weighs on all of them.
        for (int run = 0; run < runs; ++run) {
            const batch processes = run_batch(used, [&] {
                std::vector<pid_t> children;
                for (const std::string& port : ports) {
                    children.push_back(spawn({KESTRUM_BIN, port, "BURN", "1", image, "/bitrate", std::to_string(BAUD)}));
                }
                return children;
            });
            if (!processes.ok) failures += " processes";
            process_ratios.push_back(processes.ratio);
            for (size_t c = 0; c < columns.size(); ++c) {
                const batch threads = run_batch(used, [&] {
                    std::vector<std::string> args = columns[c].command;
                    args.push_back(image);
                    args.push_back(std::to_string(BAUD));
                    args.insert(args.end(), ports.begin(), ports.end());
                    return std::vector<pid_t>{spawn(args)};
                });
                if (!threads.ok) failures += " '" + columns[c].name + "'";
                column_ratios[c].push_back(threads.ratio);
            }
        }
        const double processes = median(process_ratios);
        char first[64];
        snprintf(first, sizeof first, "| %zu | %.2f |", count, processes);
        std::string row = first;
        for (size_t c = 0; c < columns.size(); ++c) {
            const double threads = median(column_ratios[c]);
            char cells[64];
            snprintf(cells, sizeof cells, " %.2f | %.2f |", threads, threads / processes);
            row += cells;
        }
        if (!failures.empty()) {
            row += " failed:" + failures;
            all_good = false;
        }
        printf("%s\n", row.c_str());
        fflush(stdout);
        for (size_t i = 0; i < count; ++i) boards[i] = std::move(used[i]);
    }
    return all_good ? 0 : 1;
}
