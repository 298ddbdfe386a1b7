// The Ethernet transport against the chip simulator over a veth pair between
// two network namespaces (needs root):
//  1. in-process leaf gets through the product's library: latency median and
//     99th percentile, beside the round trip of the same frame on a raw
//     AF_PACKET socket measured in the same run;
//  2. the CPU time a kestrum run uses while it waits out a 500 ms time-out
//     (the simulator drops the reply), from wait4's resource usage;
//  3. start-up: a complete `kestrum e0-<mac> ZEQGET` run against
//     eth_min_client, a minimal C program sending the same frame on a raw
//     socket and waiting for the reply; medians and their ratio.
// Prints the figures; exits with 1 when a target is missed (CPU under 5% of
// the wall time, start-up at most 1.2 times the minimal client), 2 when it
// cannot run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/tool_ports.h"
#include "front_end/parsed_request.h"
#include "protocol/frame_codec.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"
#include "support/eth_sim_fixture.h"
#include "transport/transport_table.h"

namespace {

constexpr int EXCHANGES = 3000;
// These exchanges run first and their times are dropped, so one-off costs of the first rounds stay
// out of the figures.
constexpr int WARM_UP = 100;
constexpr int TIMEOUT_RUNS = 3;
constexpr int STARTUP_RUNS = 40;
constexpr double CPU_TARGET_PERCENT = 5.0;
constexpr double STARTUP_TARGET_RATIO = 1.2;
// Must name the same leaf as the text "00010300" that measure_startup gives to kestrum; otherwise
// the two start-up runs would ask for different leaves.
constexpr uint32_t IDENTITY_LEAF = 0x00010300;

// The no_reply leaf is the one measure_timeout_cpu asks for; the two have to change together.
const char SCENARIO[] = R"({
  "chips": [ { "name": "bench", "identity": "C011510600000006" } ],
  "faults": [ { "kind": "no_reply", "leaf": "0x00000999" } ],
  "eth": { "beacon_ms": 0 }
})";

using steady = std::chrono::steady_clock;

double us_since(steady::time_point start) {
    return std::chrono::duration<double, std::micro>(steady::now() - start).count();
}

// The value below which `share` of the sorted samples lie.
double percentile(std::vector<double> samples, double share) {
    // The samples come by value, so sorting leaves the caller's vector in its order. An empty set
    // gives 0.
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Picks the nearest rank, without interpolating. With 3000 samples a share of 0.5 gives 1499.5
    // + 0.5, index 1500, and 0.99 gives 2969.51, index 2969. With 40 samples the median is index
    // 20, the upper of the two middle values.
    size_t at = static_cast<size_t>(share * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

// The values arrive as doubles, counts included, so a pattern may use only floating conversions
// such as %.0f; %d would be undefined behaviour. Arguments the pattern does not use are ignored,
// and text beyond 255 characters is cut off.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[256];
    snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Runs a program with its output discarded; wall and CPU in microseconds.
bool run_quietly(const std::vector<std::string>& args, int& exit_status, double& wall_us, double& cpu_us) {
    // The pointers refer to the strings in args, which outlive the call. execv needs the closing
    // null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Started before the fork, so the wall time covers process creation, exec, the run itself and
    // its reaping.
    steady::time_point start = steady::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        // Only standard output is discarded; the program's error messages still appear.
        dup2(null_fd, 1);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, and 127 reaches the caller as an exit status other than the expected one.
        _exit(127);
    }
    if (pid < 0) return false;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so nothing from earlier runs has to be
    // subtracted.
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    wall_us = us_since(start);
    cpu_us = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    // A run ended by a signal gets 128 plus its number, for example 137 for SIGKILL, which cannot
    // pass for the 0 or 2 the callers expect.
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

// What the measuring child found; `missed` when a target was not met.
struct findings {
    std::string text;
    bool missed = false;
    // Set when a measurement could not be made or an exchange went wrong; main lets it outweigh
    // missed.
    bool failed = false;
};

// Opens the port once and sends every get through it, so the samples hold the exchange alone,
// without the cost of opening.
void measure_in_process(const std::string& port, findings& out) {
    if (init_transport(port.c_str(), 0) != 0) {
        out.text += "in-process: the port did not open\n";
        out.failed = true;
        return;
    }
    dest_address dest{};
    dest.subsystem_id = 0xFFFF;
    static uint8_t value[ZEQ_MAX_DATA_SIZE];
    std::vector<double> samples;
    int failures = 0;
    for (int i = 0; i < WARM_UP + EXCHANGES; ++i) {
        uint16_t length = 0;
        steady::time_point start = steady::now();
        int32_t result = leaf_get(port_for(0), dest, IDENTITY_LEAF, 8, value, sizeof value, length);
        double elapsed = us_since(start);
        // Failures during the warm-up count as well, although their times are not kept; a single
        // one marks the whole benchmark as failed.
        if (result != ZEQ_RESULT_OK) ++failures;
        if (i >= WARM_UP) samples.push_back(elapsed);
    }
    (void)deinit_transport();
    out.text += format("in-process leaf get: median %.0f us, 99th percentile %.0f us", percentile(samples, 0.5),
                       percentile(samples, 0.99)) +
                format(" (%.0f exchanges, %.0f failed)\n", EXCHANGES, failures);
    if (failures != 0) out.failed = true;
}

void measure_raw_socket(const std::string& interface, const std::vector<uint8_t>& chip_mac,
                        const std::vector<uint8_t>& request, findings& out) {
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", interface.c_str());
    if (fd < 0 || ioctl(fd, SIOCGIFINDEX, &ifr) != 0) {
        out.text += "raw socket: cannot open\n";
        out.failed = true;
        if (fd >= 0) close(fd);
        return;
    }
    // Saved now because ifreq keeps its results in a union: the hardware address query below
    // overwrites the index.
    int ifindex = ifr.ifr_ifindex;
    (void)ioctl(fd, SIOCGIFHWADDR, &ifr);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    // The socket was created with protocol 0 and receives nothing until bind gives it this
    // EtherType and interface. The field is in network byte order.
    address.sll_protocol = htons(0x8938);
    address.sll_ifindex = ifindex;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        out.text += "raw socket: cannot bind\n";
        out.failed = true;
        close(fd);
        return;
    }
    // Builds the 16-byte header in wire order: destination MAC, the interface's own MAC, the
    // EtherType 0x8938 and two more bytes. The request follows from offset 16.
    std::vector<uint8_t> frame(chip_mac);
    frame.insert(frame.end(), ifr.ifr_hwaddr.sa_data, ifr.ifr_hwaddr.sa_data + 6);
    for (uint8_t b : {0x89, 0x38, 0x0E, 0x01}) frame.push_back(b);
    frame.insert(frame.end(), request.begin(), request.end());
    static uint8_t reply[65536];
    std::vector<double> samples;
    int failures = 0;
    for (int i = 0; i < WARM_UP + EXCHANGES; ++i) {
        steady::time_point start = steady::now();
        bool answered = false;
        if (send(fd, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size())) {
            // Frames that do not match are dropped and the wait goes on. The elapsed time is
            // checked only between polls, and each poll may wait a fresh 500 ms, so a stray frame
            // at 400 ms can stretch a failed round to about 900 ms.
            while (!answered && us_since(start) < 500000) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 500) <= 0) break;
                ssize_t n = recv(fd, reply, sizeof reply, 0);
                // The length test comes first: it rejects a recv error (-1) and keeps the
                // comparisons within the bytes received. Offset 6 holds the sender's MAC.
                answered = n >= 16 && memcmp(reply + 6, chip_mac.data(), 6) == 0 && reply[15] == 0x01;
            }
        }
        double elapsed = us_since(start);
        if (!answered) ++failures;
        if (i >= WARM_UP) samples.push_back(elapsed);
    }
    close(fd);
    out.text += format("raw-socket round trip: median %.0f us, 99th percentile %.0f us", percentile(samples, 0.5),
                       percentile(samples, 0.99)) +
                format(" (%.0f exchanges, %.0f failed)\n", EXCHANGES, failures);
    if (failures != 0) out.failed = true;
}

void measure_timeout_cpu(const std::string& port, findings& out) {
    double wall_total = 0, cpu_total = 0;
    for (int i = 0; i < TIMEOUT_RUNS; ++i) {
        int exit_status = 0;
        double wall = 0, cpu = 0;
        // Exit status 2 is the expected outcome here, since the reply is dropped. Any other status
        // means the run did not sit through the time-out, so its CPU share would say nothing.
        if (!run_quietly({KESTRUM_BIN, port, "ZEQGET", "00000999", "8"}, exit_status, wall, cpu) ||
            exit_status != 2) {
            out.text += "time-out run did not fail as expected\n";
            out.failed = true;
        }
        wall_total += wall;
        cpu_total += cpu;
    }
    // Divides the totals rather than averaging each run's share. Three runs of 500 ms with 3 ms
    // CPU each give 9 / 1500, or 0.6%.
    double percent = 100.0 * cpu_total / wall_total;
    out.text += format("time-out wait: %.0f ms wall and %.1f ms CPU per run: %.2f%% of the wall time",
                       wall_total / TIMEOUT_RUNS / 1000, cpu_total / TIMEOUT_RUNS / 1000, percent) +
                format(" (target under %.0f%%)\n", CPU_TARGET_PERCENT);
    // Exactly 5% already counts as missed, while the start-up ratio may equal its target.
    if (percent >= CPU_TARGET_PERCENT) out.missed = true;
}

void measure_startup(const std::string& port, const std::string& interface, const std::string& chip_mac,
                     const std::string& request_hex, findings& out) {
    std::vector<double> kestrum_us, client_us;
    std::string client = ETH_MIN_CLIENT_BIN;
    int failures = 0;
    // The two programs take turns, so a slow change in the machine's load weighs on both medians
    // alike.
    for (int i = 0; i < STARTUP_RUNS; ++i) {
        int exit_status = 0;
        double wall = 0, cpu = 0;
        if (!run_quietly({KESTRUM_BIN, port, "ZEQGET", "00010300", "8"}, exit_status, wall, cpu) || exit_status != 0)
            ++failures;
        kestrum_us.push_back(wall);
        if (!run_quietly({client, interface, chip_mac, request_hex}, exit_status, wall, cpu) || exit_status != 0)
            ++failures;
        client_us.push_back(wall);
    }
    // Medians keep a few slow runs from deciding the ratio. 1500 us against 1250 us gives 1.2.
    double k = percentile(kestrum_us, 0.5), c = percentile(client_us, 0.5);
    out.text += format("start-up: kestrum run median %.2f ms, minimal raw-socket client median %.2f ms: ratio %.2f",
                       k / 1000, c / 1000, k / c) +
                format(" (target at most %.1f; %.0f runs each, %.0f failed)\n", STARTUP_TARGET_RATIO, STARTUP_RUNS,
                       failures);
    if (failures != 0) out.failed = true;
    if (k / c > STARTUP_TARGET_RATIO) out.missed = true;
}

}  // namespace

int main() {
    eth_sim_fixture eth(SCENARIO);
    if (eth.skipped()) {
        fprintf(stderr, "eth_exchange_bench: %s\n", eth.skip_reason().c_str());
        return 2;
    }
    if (!eth.ok) {
        fprintf(stderr, "eth_exchange_bench: %s\n", eth.error.c_str());
        return 2;
    }
    dest_address dest{};
    dest.subsystem_id = 0xFFFF;
    static uint8_t request[ZEQ_FRAME_BUFFER_SIZE];
    size_t request_length = 0;
    // Built once and used twice: as bytes for the raw socket and as hex for the minimal client, so
    // both send the same request.
    if (build_request(ZEQ_TYPE_GET, IDENTITY_LEAF, dest, 8, nullptr, 0, nullptr, request, request_length) != 0) {
        return 2;
    }
    const std::string port = "e0-" + eth.chip_mac();
    const std::string interface = eth.net.host_if;
    const std::string mac = eth.chip_mac();
    const std::vector<uint8_t> chip_mac = mac_bytes(mac);
    const std::vector<uint8_t> frame(request, request + request_length);
    const std::string request_hex = hex(request, request_length);

    // The findings come back as one string: 'F' or '-', then 'M' or '-', then the report text. The
    // code after the call relies on this layout.
    netns_call_result r = run_in_netns(eth.net.host_ns, [&] {
        findings f;
        measure_in_process(port, f);
        measure_raw_socket(interface, chip_mac, frame, f);
        measure_timeout_cpu(port, f);
        measure_startup(port, interface, mac, request_hex, f);
        return std::string(f.failed ? "F" : "-") + (f.missed ? "M" : "-") + f.text;
    }, 600000);
    // Fewer than two characters means the flags are absent, and the indexing below would have
    // nothing to read.
    if (!r.ok || r.text.size() < 2) {
        fprintf(stderr, "eth_exchange_bench: %s\n", r.error.c_str());
        return 2;
    }
    // The figures are printed before the flags are judged, so they appear even when a target was
    // missed or a measurement failed.
    fputs(r.text.c_str() + 2, stdout);
    // Failure is tested first: "FM" exits with 2, "-M" with 1 and "--" with 0.
    if (r.text[0] == 'F') return 2;
    return r.text[1] == 'M' ? 1 : 0;
}
