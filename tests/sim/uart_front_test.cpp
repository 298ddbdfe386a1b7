// The UART front through its terminal: RIF-framed requests written to the
// port link, replies, log traffic, faults and pacing read back off the wire,
// and the port staying usable for host after host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "support/sim_fixture.h"
#include "terminal_holders.h"

namespace {

std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string to_hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// A request as the host frames it: ESC A2, escaped frame, ESC B0, three zeros.
std::vector<uint8_t> rif_request(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> wire = {0x1B, 0xA2};
    for (uint8_t b : frame) {
        wire.push_back(b);
        if (b == 0x1B) wire.push_back(0x1B);
    }
    wire.insert(wire.end(), {0x1B, 0xB0, 0x00, 0x00, 0x00});
    return wire;
}

// A message as the device frames it.
std::vector<uint8_t> rif_message(uint8_t kind, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> wire = {0x1B, kind};
    for (uint8_t b : payload) {
        wire.push_back(b);
        if (b == 0x1B) wire.push_back(0x1B);
    }
    wire.insert(wire.end(), {0x1B, 0xB0});
    return wire;
}

// The messages in a byte stream, as "A2:<hex>" or "A1:<hex>".
std::vector<std::string> messages_in(const std::vector<uint8_t>& wire) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i + 1 < wire.size()) {
        if (wire[i] != 0x1B || (wire[i + 1] != 0xA1 && wire[i + 1] != 0xA2)) {
            ++i;
            continue;
        }
        uint8_t kind = wire[i + 1];
        std::vector<uint8_t> payload;
        size_t j = i + 2;
        bool done = false;
        while (j + 1 < wire.size()) {
            if (wire[j] == 0x1B && wire[j + 1] == 0x1B) {
                payload.push_back(0x1B);
                j += 2;
            } else if (wire[j] == 0x1B && wire[j + 1] == 0xB0) {
                done = true;
                j += 2;
                break;
            } else {
                payload.push_back(wire[j++]);
            }
        }
        if (!done) break;
        out.push_back(std::string(kind == 0xA1 ? "A1:" : "A2:") + to_hex(payload));
        i = j;
    }
    return out;
}

std::string get_request(const std::string& leaf, const std::string& size) {
    return "7E0000000000000000" "04" "01C1" "00" "FFFF" "00" "0000" "000C" + leaf + size + "0000";
}

// The reply to a get of an 8-byte leaf 0102030405060708.
std::string reply8(const std::string& leaf) {
    return "7E0000000000000000" "06" "0241" "00" "FFFF" "00" "0000" "0014" + leaf + "0008" "0064" "0102030405060708";
}

bool ends_message(const std::vector<uint8_t>& b) {
    return b.size() >= 4 && b[b.size() - 2] == 0x1B && b[b.size() - 1] == 0xB0;
}

// What a request brings back: as many bytes as `wire_hex` holds, however
// long a busy machine takes (up to 10 s); when nothing is expected, whatever
// comes within `quiet_ms`. Bytes beyond the expected ones show up in the next
// read, so every test ends on a quiet read.
std::vector<uint8_t> read_expected(raw_port& port, const std::string& wire_hex, int quiet_ms) {
    if (wire_hex.empty()) return port.read_for(quiet_ms);
    return port.read_count(wire_hex.size() / 2, 10000);
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// The worked identity exchange: what goes out is the reply example, RIF-framed;
// the transcript has both frames with their wire bytes.
TEST(UartFront, AnswersTheIdentityRequest) {
    sim_fixture sim(sim_scenario("default.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    raw_port port(sim.link_path);
    ASSERT_GE(port.fd, 0);
    std::vector<uint8_t> request = hex("7E000000000000000004" "01C1" "00FFFF00" "0000" "000C" "00010300" "0008" "0000");
    ASSERT_TRUE(port.write_bytes(rif_request(request)));
    std::vector<uint8_t> got = port.read_until(ends_message, 5000);
    EXPECT_EQ(to_hex(got), "1BA2" "7E000000000000000006024100FFFF00000000140001030000080064C011510600000006" "1BB0");
    ASSERT_TRUE(sim.sync());
    std::vector<transcript_entry> t = sim.transcript();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].dir + " " + t[0].kind, "event open");
    EXPECT_EQ(t[1].dir + " " + t[1].kind, "in request");
    EXPECT_EQ(t[1].bytes, request);
    EXPECT_EQ(t[1].raw, rif_request(request));
    EXPECT_EQ(t[2].dir + " " + t[2].kind, "out response");
    EXPECT_EQ(to_hex(t[2].bytes), "7E000000000000000006024100FFFF00000000140001030000080064C011510600000006");
    EXPECT_EQ(t[2].raw, got);
    EXPECT_EQ(t[1].baud, 115200u);
    EXPECT_EQ(t[1].line, "8N1");

    // The transcript tells the line settings the host chose.
    termios tio{};
    ASSERT_EQ(tcgetattr(port.fd, &tio), 0);
    cfsetspeed(&tio, B230400);
    tio.c_cflag |= CSTOPB;
    ASSERT_EQ(tcsetattr(port.fd, TCSANOW, &tio), 0);
    size_t from = sim.transcript_size();
    ASSERT_TRUE(port.write_bytes(rif_request(request)));
    EXPECT_EQ(port.read_until(ends_message, 5000), got);
    ASSERT_TRUE(sim.sync());
    t = sim.transcript(from);
    ASSERT_GE(t.size(), 1u);
    EXPECT_EQ(t[0].kind, "request");
    EXPECT_EQ(t[0].baud, 230400u);
    EXPECT_EQ(t[0].line, "8N2");
}

// 0x1B bytes are doubled both ways: a set carrying them is read back intact,
// and the reply carrying them is escaped.
TEST(UartFront, EscapesBothWays) {
    sim_fixture sim(sim_scenario("default.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    raw_port port(sim.link_path);
    std::vector<uint8_t> set = hex("7E000000000000000004" "0201" "00FFFF00" "0001" "0010" "0000011B" "0004" "0000" "1B001B1B");
    // Leaf 0x0000011B is unknown; leaf 0x00000105 holds 1B1B001B.
    ASSERT_TRUE(port.write_bytes(rif_request(set)));
    std::vector<uint8_t> got = port.read_until(ends_message, 5000);
    EXPECT_EQ(to_hex(got), "1BA2" "7E000000000000000006" "01C1" "00FFFF00" "0001" "000C" "0000011B1B" "0000" "0062" "1BB0");
    ASSERT_TRUE(port.write_bytes(rif_request(hex(get_request("00000105", "00FF")))));
    got = port.read_until(ends_message, 5000);
    EXPECT_EQ(to_hex(got), "1BA2" "7E000000000000000006" "0201" "00FFFF00" "0000" "0010" "00000105" "0004" "0064"
                           "1B1B1B1B001B1B" "1BB0");
    ASSERT_TRUE(sim.sync());
    std::vector<transcript_entry> t = sim.transcript();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[1].bytes, set);
    EXPECT_EQ(to_hex(t[1].raw), "1BA2" "7E000000000000000004" "0201" "00FFFF00" "0001" "0010" "0000011B1B" "0004" "0000"
                                "1B1B001B1B1B1B" "1BB0000000");
}

// Each fault of faults.json, read off the wire.
TEST(UartFront, FaultsDoWhatTheySay) {
    sim_fixture sim(sim_scenario("faults.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    raw_port port(sim.link_path);
    auto message = [](const std::string& frame) { return to_hex(rif_message(0xA2, hex(frame))); };
    std::string corrupt = reply8("00002004");
    corrupt.replace(48, 2, "FF");  // data length high byte 00 ^ FF
    std::string oversize = reply8("00002009") + std::string((4200 - 36) * 2, '5');
    std::string escaped = message(reply8("00002008"));
    escaped.insert(4 + 20, "1B41");
    struct row {
        const char* leaf;
        int read_ms;
        std::string wire;
        double at_least_ms;
    };
    const row rows[] = {
        {"00002001", 400, "", 0},
        {"00002002", 1000, message(reply8("00002002")), 190},
        {"00002004", 300, message(corrupt), 0},
        {"00002005", 300, message(reply8("00002005").substr(0, 40)), 0},
        {"00002006", 300, message("7F" + reply8("00002006").substr(2)), 0},
        {"00002007", 300, "55AA001B42" + message(reply8("00002007")), 0},
        {"00002008", 300, escaped, 0},
        {"00002009", 500, message(oversize), 0},
        {"0000200A", 400, message(reply8("0000200A")) + message(reply8("0000200A")), 0},
    };
    for (const row& r : rows) {
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(port.write_bytes(rif_request(hex(get_request(r.leaf, "0008")))));
        std::vector<uint8_t> got = read_expected(port, r.wire, r.read_ms);
        EXPECT_EQ(to_hex(got), r.wire) << r.leaf;
        if (r.at_least_ms > 0) {
            EXPECT_GE(elapsed_ms(start), r.at_least_ms) << r.leaf;
        }
    }
    // The late reply: nothing while a host waits its 500 ms (nor anything
    // left over from the rows above), then the reply.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.write_bytes(rif_request(hex(get_request("00002003", "0008")))));
    EXPECT_EQ(to_hex(port.read_for(500)), "");
    std::vector<uint8_t> late = port.read_until(ends_message, 5000);
    EXPECT_EQ(to_hex(late), message(reply8("00002003")));
    EXPECT_GE(elapsed_ms(start), 690);
}

// Faults by request number and by count.
TEST(UartFront, FaultsByRequestNumberAndCount) {
    sim_fixture sim(R"({
      "chips": [{"leaves": [{"address": "0x00000104", "value": "0102030405060708"}]}],
      "faults": [{"kind": "no_reply", "request": 2},
                 {"kind": "wrong_start", "leaf": "0x00000104", "count": 1}]
    })");
    ASSERT_TRUE(sim.ok) << sim.error;
    raw_port port(sim.link_path);
    std::string normal = to_hex(rif_message(0xA2, hex(reply8("00000104"))));
    std::string wrong = to_hex(rif_message(0xA2, hex("7F" + reply8("00000104").substr(2))));
    const std::string expected[] = {wrong, "", normal, normal};
    for (const std::string& e : expected) {
        ASSERT_TRUE(port.write_bytes(rif_request(hex(get_request("00000104", "0008")))));
        EXPECT_EQ(to_hex(read_expected(port, e, 300)), e);
    }
    EXPECT_EQ(to_hex(port.read_for(300)), "");
}

// Log traffic: bursts while the port is open, one message while a request
// waits and one after its reply; every message arrives whole although it
// goes out in pieces.
TEST(UartFront, LogTrafficAroundReplies) {
    sim_fixture sim(sim_scenario("logs.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    raw_port port(sim.link_path);
    // Two bursts come within about 200 ms; a busy machine may take longer.
    std::vector<uint8_t> before =
        port.read_until([](const std::vector<uint8_t>& b) { return messages_in(b).size() >= 4; }, 10000);
    std::vector<std::string> periodic = messages_in(before);
    ASSERT_GE(periodic.size(), 4u);
    EXPECT_EQ(periodic[0], "A1:" + to_hex(std::vector<uint8_t>{'b', 'o', 'o', 't', ' ', 'o', 'k'}));
    EXPECT_EQ(periodic[1], "A1:1B00FF1B");
    EXPECT_NE(to_hex(before).find("1BA11B1B00FF1B1B1BB0"), std::string::npos);

    ASSERT_TRUE(port.write_bytes(rif_request(hex(get_request("00000104", "0004")))));
    static const std::string reply =
        "A2:7E0000000000000000" "06" "0201" "00" "FFFF" "00" "0000" "0010" "00000104" "0004" "0064" "00112233";
    std::vector<uint8_t> got = port.read_until(
        [](const std::vector<uint8_t>& b) {
            // The reply and the log that follows it.
            std::vector<std::string> m = messages_in(b);
            auto at = std::find(m.begin(), m.end(), reply);
            return at != m.end() && at + 1 != m.end();
        },
        10000);
    std::vector<std::string> m = messages_in(got);
    size_t at = 0;
    while (at < m.size() && m[at] != reply) ++at;
    ASSERT_LT(at, m.size()) << to_hex(got);
    ASSERT_TRUE(sim.sync());
    // In the transcript: the request, a log sent while it waits, the reply, a log right after.
    std::vector<transcript_entry> t = sim.transcript();
    size_t request = 0;
    while (request < t.size() && t[request].kind != "request") ++request;
    ASSERT_LT(request + 3, t.size());
    EXPECT_EQ(t[request + 1].dir + " " + t[request + 1].kind, "out log");
    EXPECT_EQ(t[request + 2].dir + " " + t[request + 2].kind, "out response");
    EXPECT_EQ(t[request + 3].dir + " " + t[request + 3].kind, "out log");
    EXPECT_EQ(t[request + 2].raw, rif_message(0xA2, hex(reply.substr(3))));
}

// Line-speed pacing: 40 bytes on the wire at 1200 baud take about 333 ms.
TEST(UartFront, PacesAtTheScenarioBaudRate) {
    sim_fixture sim(R"({"chips": [{}], "uart": {"baud": 1200}})");
    ASSERT_TRUE(sim.ok) << sim.error;
    raw_port port(sim.link_path);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.write_bytes(rif_request(hex(get_request("00010300", "0008")))));
    std::vector<uint8_t> got = port.read_until(ends_message, 5000);
    EXPECT_EQ(got.size(), 40u);
    EXPECT_GE(elapsed_ms(start), 300);
}

// A reply leaves once the request's end mark has crossed the line, as a chip
// answers; the bytes the host sends behind it cross meanwhile. At 9600 baud
// the request's 32 bytes up to its end mark and the reply's 40 take 75 ms;
// the three zero bytes after it and 4000 more would take 4.2 s.
TEST(UartFront, RepliesOnceTheEndMarkHasCrossed) {
    sim_fixture sim(R"({"chips": [{}], "uart": {"baud": 9600}})");
    ASSERT_TRUE(sim.ok) << sim.error;
    raw_port port(sim.link_path);
    std::vector<uint8_t> wire = rif_request(hex(get_request("00010300", "0008")));
    wire.insert(wire.end(), 4000, 0x00);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.write_bytes(wire));
    std::vector<uint8_t> got = port.read_until(ends_message, 10000);
    double ms = elapsed_ms(start);
    std::vector<std::string> replies = messages_in(got);
    ASSERT_EQ(replies.size(), 1u) << to_hex(got);
    EXPECT_EQ(replies[0].substr(0, 3), "A2:");
    EXPECT_EQ(got.size(), 40u);
    EXPECT_GE(ms, 75.0);
    EXPECT_LT(ms, 2000);
}

namespace {

// Child processes that each hold up to 20000 descriptors (as many as their
// limit allows), so that a look through /proc at who holds a terminal takes
// long. The destructor ends them.
struct descriptor_crowd {
    std::vector<pid_t> children;
    explicit descriptor_crowd(int count) {
        for (int i = 0; i < count; ++i) {
            int ready[2];
            if (pipe(ready) != 0) return;
            pid_t pid = fork();
            if (pid == 0) {
                close(ready[0]);
                rlimit limit{};
                if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
                    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 20000);
                    (void)setrlimit(RLIMIT_NOFILE, &limit);
                }
                int null_fd = open("/dev/null", O_RDONLY);
                while (null_fd >= 0 && dup(null_fd) >= 0) {
                }
                (void)!write(ready[1], "r", 1);
                for (;;) pause();
            }
            close(ready[1]);
            char byte = 0;
            if (pid > 0) {
                (void)!read(ready[0], &byte, 1);
                children.push_back(pid);
            }
            close(ready[0]);
        }
    }
    ~descriptor_crowd() {
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    descriptor_crowd(const descriptor_crowd&) = delete;
    descriptor_crowd& operator=(const descriptor_crowd&) = delete;
};

}  // namespace

// The first reply to a host that has just opened the port does not wait for
// a look through /proc at who holds the terminal (only a close needs one).
// The host is the newest process, so such a look would go through all the
// others first: with processes holding many descriptors about, it takes long,
// and a whole kestrum run takes a fraction of that time.
TEST(UartFront, AnswersANewHostWithoutLookingThroughProc) {
    sim_fixture sim(R"({"chips": [{}]})");
    ASSERT_TRUE(sim.ok) << sim.error;
    descriptor_crowd crowd(4);
    // What a look through every process costs here: one for a terminal nobody holds.
    auto look_start = std::chrono::steady_clock::now();
    EXPECT_FALSE(kestrum_sim::terminal_held_elsewhere("/dev/pts/held-by-nobody"));
    double look_ms = elapsed_ms(look_start);
    if (look_ms < 40) GTEST_SKIP() << "a look through /proc takes only " << look_ms << " ms here";
    sim_run r = sim.run({sim.port, "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.exit_status, 0) << r.run.out;
    EXPECT_LT(r.run.wall_ms, look_ms / 2) << "a look through /proc takes " << look_ms << " ms";
}

namespace {

// Opens the terminal in a child process as another user when running as
// root (root is not bound by exclusive mode); returns the child's errno or 0.
int open_elsewhere(const std::string& device) {
    pid_t pid = fork();
    if (pid == 0) {
        if (getuid() == 0 && setuid(65534) != 0) _exit(250);
        int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) _exit(errno);
        close(fd);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace

// One simulator serves host after host: a host's exclusive mode holds while
// it has the port open and is gone once it closes; a reply due after the
// host closed never reaches the next host.
TEST(UartFront, ServesHostAfterHost) {
    sim_fixture sim(sim_scenario("faults.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    if (getuid() == 0) {
        ASSERT_EQ(chown(sim.device.c_str(), 65534, 0), 0);
    }
    std::string identity = "1BA2" "7E000000000000000006024100FFFF00000000140001030000080064C011510600000006" "1BB0";
    for (int session = 0; session < 3; ++session) {
        {
            raw_port port(sim.link_path);
            ASSERT_GE(port.fd, 0) << "session " << session;
            ASSERT_EQ(ioctl(port.fd, TIOCEXCL), 0);
            EXPECT_EQ(open_elsewhere(sim.device), EBUSY);
            ASSERT_TRUE(port.write_bytes(rif_request(hex(get_request("00010300", "0008")))));
            EXPECT_EQ(to_hex(port.read_until(ends_message, 5000)), identity) << "session " << session;
            // A reply 700 ms late, after this host has gone.
            ASSERT_TRUE(port.write_bytes(rif_request(hex(get_request("00002003", "0008")))));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(sim.sync());
        EXPECT_EQ(open_elsewhere(sim.device), 0) << "session " << session;
    }
    raw_port port(sim.link_path);
    EXPECT_EQ(to_hex(port.read_for(1000)), "");
    ASSERT_TRUE(sim.sync());
    int dropped = 0;
    for (const transcript_entry& e : sim.transcript())
        if (e.kind == "response" && e.note == "dropped: port closed") ++dropped;
    EXPECT_EQ(dropped, 3);
    if (HasFailure()) {
        for (const transcript_entry& e : sim.transcript())
            ADD_FAILURE() << "transcript: " << e.t_ms << " " << e.dir << " " << e.kind << " " << e.note;
    }
}
