// BURN against the chip simulator at 921 600 baud: how close a burn comes to
// the line's own speed, as a bench for the simulator's pacing and reply
// latency. A 32 KiB image at the default block size, run after run (one
// warm-up run, then 9 or the count given). Each run's data rate on the wire
// (every request and reply, RIF framing and escapes included, over the run's
// whole wall time) is set against the wire limit, baud/10 bytes a second (8N1:
// 10 bits a byte); prints every run and the median ratio, and the time each
// exchange takes beyond its bytes' line time (the run's start and end
// included). Exits with 1 when the median ratio is below 0.97 or a run fails.
//   wire_ratio_bench [RUNS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "burn_support.h"

namespace {

constexpr unsigned BAUD = 921600;
constexpr double LINE_BYTES_PER_SECOND = BAUD / 10.0;
constexpr size_t IMAGE_BYTES = 32 * 1024;
constexpr double RATIO_TARGET = 0.97;

const char SCENARIO[] = R"({
  "chips": [ { "name": "bench", "identity": "C011510600000006", "flash": {} } ],
  "uart": { "baud": 921600 }
})";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    if (runs < 1 || runs > 1000) {
        fprintf(stderr, "usage: wire_ratio_bench [RUNS]   (1 to 1000, default 9)\n");
        return 2;
    }
    temp_dir dir;
    const std::string image = write_burn_image(dir, IMAGE_BYTES);
    sim_fixture sim(SCENARIO);
    if (!sim.ok) {
        fprintf(stderr, "simulator did not start: %s\n", sim.error.c_str());
        return 1;
    }
    std::vector<double> ratios, extra_ms;
    wire_use use;
    for (int i = 0; i <= runs; ++i) {
        sim_run r = sim.run({sim.port, "BURN", "1", image, "/block-size", "448", "/bitrate", std::to_string(BAUD)});
        if (r.run.exit_status != 0) {
            fprintf(stderr, "BURN failed (%d): %s\n", r.run.exit_status, r.run.out.substr(0, 400).c_str());
            return 1;
        }
        use = wire_use_of(r.transcript);
        const double wire_ms = static_cast<double>(use.bytes) / LINE_BYTES_PER_SECOND * 1000.0;
        const double ratio = wire_ms / r.run.wall_ms;
        if (i == 0) {
            printf("warm-up: %.1f ms, %zu bytes on the wire (%.1f ms), %zu exchanges\n", r.run.wall_ms, use.bytes,
                   wire_ms, use.exchanges);
            continue;
        }
        ratios.push_back(ratio);
        extra_ms.push_back((r.run.wall_ms - wire_ms) / static_cast<double>(std::max<size_t>(1, use.exchanges)));
        printf("run %d: %.1f ms, %.0f bytes/s on the wire: ratio %.3f\n", i, r.run.wall_ms,
               static_cast<double>(use.bytes) / (r.run.wall_ms / 1000.0), ratio);
    }
    const double ratio = median(ratios);
    printf("BURN 32 KiB at %u baud, block size 448, %d runs: median %.3f of the wire limit (%.0f bytes/s; runs %.3f "
           "to %.3f); each of the %zu exchanges %.3f ms beyond its line time\n",
           BAUD, runs, ratio, LINE_BYTES_PER_SECOND, *std::min_element(ratios.begin(), ratios.end()),
           *std::max_element(ratios.begin(), ratios.end()), use.exchanges, median(extra_ms));
    return ratio >= RATIO_TARGET ? 0 : 1;
}
