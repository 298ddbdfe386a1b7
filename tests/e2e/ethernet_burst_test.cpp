// A chip reply that arrives right behind a burst of frames for other stations
// on the segment: the real binary on the host end of a veth pair, and on the
// chip end a raw socket of the test that answers every request only after
// sending 1000 frames to another MAC. Every reply must be received. Without
// root the test reports itself skipped.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/netns_fixture.h"
#include "support/process_runner.h"

namespace {

constexpr uint16_t ZEQ_ETHERTYPE = 0x8938;
constexpr int BURST_FRAMES = 1000;
constexpr int EXCHANGES = 20;
constexpr size_t FULL_FRAME = 1514;
// The reply to a get of the identity leaf (00010300, 8 bytes).
const std::vector<uint8_t> IDENTITY_REPLY = {0x7E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x02, 0x41,
                                             0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x01, 0x03, 0x00,
                                             0x00, 0x08, 0x00, 0x64, 0xC0, 0x11, 0x51, 0x06, 0x00, 0x00, 0x00, 0x06};
// Traffic between two other stations, of a local experimental EtherType.
const std::vector<uint8_t> OTHER_STATION = {0x02, 0x00, 0x00, 0x00, 0x99, 0x99};
const std::vector<uint8_t> ANOTHER_STATION = {0x02, 0x00, 0x00, 0x00, 0x99, 0x98};
constexpr uint16_t FOREIGN_ETHERTYPE = 0x88B5;

std::vector<uint8_t> frame(const std::vector<uint8_t>& to, const std::vector<uint8_t>& from, uint16_t type,
                           const std::vector<uint8_t>& payload, size_t length) {
    std::vector<uint8_t> f(to);
    f.insert(f.end(), from.begin(), from.end());
    f.push_back(static_cast<uint8_t>(type >> 8));
    f.push_back(static_cast<uint8_t>(type & 0xFF));
    f.insert(f.end(), payload.begin(), payload.end());
    if (f.size() < length) f.resize(length, 0x5A);
    return f;
}

// The chip end, in a forked child inside the chip namespace: for every request
// from the host, 1000 full-size frames to another station, then the reply.
// Writes one byte to `ready` once it listens; ends when `control` closes.
// Exits with the number of requests answered.
[[noreturn]] void serve_behind_bursts(const netns_pair& net, int ready, int control) {
    std::string error;
    if (!enter_netns(net.chip_ns, error)) _exit(200);
    int fd = socket(AF_PACKET, SOCK_RAW, htons(ZEQ_ETHERTYPE));
    if (fd < 0) _exit(201);
    int one = 1;
    (void)setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ZEQ_ETHERTYPE);
    address.sll_ifindex = static_cast<int>(if_nametoindex(net.chip_if.c_str()));
    if (address.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(202);
    const std::vector<uint8_t> host = mac_bytes(net.host_mac);
    const std::vector<uint8_t> chip = mac_bytes(net.chip_mac);
    std::vector<uint8_t> zeq = {0x0E, 0x01};
    zeq.insert(zeq.end(), IDENTITY_REPLY.begin(), IDENTITY_REPLY.end());
    std::vector<uint8_t> noise = frame(OTHER_STATION, ANOTHER_STATION, FOREIGN_ETHERTYPE, {}, FULL_FRAME);
    const std::vector<uint8_t> reply = frame(host, chip, ZEQ_ETHERTYPE, zeq, 0);
    char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(203);
    int answered = 0;
    uint8_t in[2048];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {control, POLLIN, 0}};
        if (poll(fds, 2, 120000) <= 0 || (fds[1].revents != 0)) break;
        ssize_t n = recv(fd, in, sizeof in, 0);
        // A request: from the host, kind 0x0E01.
        if (n < 16 || memcmp(in + 6, host.data(), 6) != 0 || in[14] != 0x0E || in[15] != 0x01) continue;
        for (int i = 0; i < BURST_FRAMES; ++i) {
            noise[FULL_FRAME - 1] = static_cast<uint8_t>(i);
            if (send(fd, noise.data(), noise.size(), 0) != static_cast<ssize_t>(noise.size())) _exit(204);
        }
        if (send(fd, reply.data(), reply.size(), 0) != static_cast<ssize_t>(reply.size())) _exit(205);
        ++answered;
    }
    _exit(answered);
}

TEST(EthernetBurst, AReplyRightBehindAThousandForeignFramesIsReceivedEveryTime) {
    netns_pair net;
    if (!net.ok) GTEST_SKIP() << net.skip_reason;
    int ready[2], control[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(control));
    pid_t chip = fork();
    ASSERT_GE(chip, 0);
    if (chip == 0) {
        close(ready[0]);
        close(control[1]);
        serve_behind_bursts(net, ready[1], control[0]);
    }
    close(ready[1]);
    close(control[0]);
    pollfd wait_ready{ready[0], POLLIN, 0};
    char byte = 0;
    const bool listening = poll(&wait_ready, 1, 30000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);

    int received = 0;
    std::string failures;
    for (int i = 0; listening && i < EXCHANGES; ++i) {
        const run_result r = net.run_in_host(KESTRUM_BIN, {"e0-" + net.chip_mac, "ZEQGET", "00010300", "8"});
        if (r.exit_status == 0 && r.out == "ZEQ code: 00000000 (OK)\nValue: C011510600000006\n") {
            ++received;
        } else {
            failures += "exchange " + std::to_string(i) + ": " + r.out.substr(0, 200) + "\n";
        }
    }
    close(control[1]);
    int status = 0;
    ASSERT_EQ(chip, waitpid(chip, &status, 0));
    ASSERT_TRUE(listening) << "the chip end did not start, status " << status;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(EXCHANGES, WEXITSTATUS(status)) << "requests the chip end answered";
    EXPECT_EQ(EXCHANGES, received) << failures;
}

}  // namespace
