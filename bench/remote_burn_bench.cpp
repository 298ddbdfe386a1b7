// BURN of a port on another host against the wire limit of the simulated
// UART (115200 baud, 10 bits a byte, 11520 bytes a second each way): the
// simulator's terminal served by Debian's ser2net with chardelay off, reached
//  1. over RFC 2217 on loopback, block sizes 448 and 4056;
//  2. over RFC 2217 through a delay proxy adding 10 ms each way (a 20 ms
//     round trip), block size 4056, with /timeout 2000;
//  3. over raw TCP on loopback, block size 4056, for comparison.
// The local pseudo-terminal at block 4056 is printed as the yardstick.
// Exits with 1 when a loopback ratio is below 0.95, the delayed one below
// 0.9, or a run fails.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "burn_support.h"
#include "support/process_runner.h"
#include "support/ser2net_fixture.h"
#include "support/sim_fixture.h"

namespace {

constexpr double LINE_BYTES_PER_SECOND = 11520.0;  // 115200 baud, 10 bits a byte

constexpr size_t IMAGE_BYTES = 256 * 1024;

const char SCENARIO[] = R"({
  "chips": [ { "name": "bench", "identity": "C011510600000006", "flash": {} } ],
  "uart": { "baud": 115200 }
})";

struct leg {
    const char* name;
    std::string port;
    const char* block;
    double target;  // 0: printed only
    bool slow;      // /timeout 2000
};

}  // namespace

int main() {
    temp_dir dir;
    const std::string image = write_burn_image(dir, IMAGE_BYTES);
    sim_fixture sim(SCENARIO);
    if (!sim.ok) {
        fprintf(stderr, "simulator did not start: %s\n", sim.error.c_str());
        return 1;
    }
    ser2net_fixture server(sim.device);
    if (!server.ok) {
        fprintf(stderr, "ser2net did not start: %s\n", server.error.c_str());
        return 1;
    }
    script_server proxy(support_script("delay_proxy.py"), {std::to_string(server.rfc2217_port), "10"});
    if (!proxy.ok) {
        fprintf(stderr, "delay proxy did not start: %s\n", proxy.error.c_str());
        return 1;
    }
    const std::string delayed = "rfc2217://127.0.0.1:" + std::to_string(proxy.port);
    const leg legs[] = {
        {"local pseudo-terminal", sim.port, "4056", 0, false},
        {"RFC 2217, loopback", server.rfc2217_url(), "448", 0.95, false},
        {"RFC 2217, loopback", server.rfc2217_url(), "4056", 0.95, false},
        {"RFC 2217, 20 ms round trip", delayed, "4056", 0.9, true},
        {"raw TCP, loopback", server.socket_url(), "4056", 0, false},
    };
    printf("| path | block | time | payload bytes/s | wire limit | ratio | target |\n|---|---|---|---|---|---|---|\n");
    bool pass = true;
    for (const leg& l : legs) {
        std::vector<std::string> args;
        if (l.slow) args = {"/timeout", "2000"};
        args.insert(args.end(), {l.port, "BURN", "1", image, "/block-size", l.block});
        run_options options;
        options.timeout_ms = 600000;
        (void)sim.sync();
        const size_t from = sim.transcript_size();
        sim_run r = sim.run(args, options);
        if (r.run.exit_status != 0) {
            fprintf(stderr, "BURN over %s, block %s failed (%d): %s\n", l.name, l.block, r.run.exit_status,
                    r.run.out.substr(0, 400).c_str());
            return 1;
        }
        const double seconds = r.run.wall_ms / 1000.0;
        const double limit = static_cast<double>(wire_use_of(sim.transcript(from)).bytes) / LINE_BYTES_PER_SECOND;
        const double ratio = limit / seconds;
        printf("| %s | %s | %.1f s | %.0f | %.1f s | %.3f | %s |\n", l.name, l.block, seconds, IMAGE_BYTES / seconds,
               limit, ratio, l.target > 0 ? (l.target > 0.92 ? ">= 0.95" : ">= 0.9") : "-");
        fflush(stdout);
        if (l.target > 0) pass = pass && ratio >= l.target;
        // ser2net closes the terminal a moment after its client went.
        for (int i = 0; i < 50; ++i) {
            (void)sim.sync();
            int open = 0;
            for (const transcript_entry& e : sim.transcript(from)) {
                if (e.dir == "event" && e.kind == "open") ++open;
                if (e.dir == "event" && e.kind == "close") --open;
            }
            if (open <= 0) break;
            usleep(20000);
        }
    }
    return pass ? 0 : 1;
}
