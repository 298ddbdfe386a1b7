// The fixture and the simulator's lifecycle: ready line, port link, clean
// ends on every way of stopping, parallel simulators on distinct numbers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include "support/sim_fixture.h"

namespace {

bool link_exists(const std::string& path) {
    struct stat info{};
    return lstat(path.c_str(), &info) == 0;
}

std::string link_target(const std::string& path) {
    char target[256] = {};
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

}  // namespace

// In the real port directory; other tests' simulators come and go there too.
TEST(SimFixture, LinksItsTerminalInThePortDirectory) {
    sim_fixture sim(sim_scenario("default.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    EXPECT_TRUE(std::regex_match(sim.ready_line, std::regex("uart u(1[0-9][0-9]|2[0-4][0-9]|25[0-5]) /dev/pts/[0-9]+")))
        << sim.ready_line;
    std::string dir = "/tmp/kestrum-" + std::to_string(getuid());
    EXPECT_EQ(sim.link_path, dir + "/com" + sim.port.substr(1));
    EXPECT_EQ(link_target(sim.link_path), sim.device);
    struct stat info{};
    ASSERT_EQ(lstat(dir.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(sim.stop(), 0);
}

// In a port directory of the test's own, so no other simulator reuses the number.
TEST(SimFixture, StartsAndStopsCleanlyEveryWay) {
    struct row {
        const char* how;
        int signal_number;  // 0: close standard input
    };
    const row rows[] = {{"stdin closed", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    temp_dir t;
    sim_fixture_options options;
    options.port_directory = t.file("ports");
    for (const row& r : rows) {
        sim_fixture sim(sim_scenario("default.json"), options);
        ASSERT_TRUE(sim.ok) << sim.error;
        EXPECT_EQ(sim.port, "u100");
        EXPECT_EQ(link_target(sim.link_path), sim.device);
        if (r.signal_number != 0) sim.signal(r.signal_number);
        EXPECT_EQ(sim.stop(), 0) << r.how;
        EXPECT_FALSE(link_exists(sim.link_path)) << r.how;
    }
    // Only the number's lock file stays behind.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(t.file("ports"))) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{".com100.lock"});
}

// Simulators started together take distinct numbers.
TEST(SimFixture, ParallelSimulatorsTakeDistinctPorts) {
    temp_dir t;
    sim_fixture_options options;
    options.port_directory = t.file("ports");
    std::unique_ptr<sim_fixture> sims[6];
    std::thread starters[6];
    for (int i = 0; i < 6; ++i)
        starters[i] = std::thread([&sims, &options, i] { sims[i] = std::make_unique<sim_fixture>(sim_scenario("default.json"), options); });
    for (std::thread& t : starters) t.join();
    std::set<std::string> ports;
    for (auto& s : sims) {
        ASSERT_TRUE(s->ok) << s->error;
        ports.insert(s->port);
    }
    EXPECT_EQ(ports, (std::set<std::string>{"u100", "u101", "u102", "u103", "u104", "u105"}));
    for (auto& s : sims) {
        std::string link = s->link_path;
        s.reset();
        EXPECT_FALSE(link_exists(link));
    }
}

TEST(SimFixture, NamedPortAndPortDirectory) {
    temp_dir t;
    sim_fixture_options options;
    options.port_directory = t.file("ports");
    options.extra_args = {"--port", "217"};
    sim_fixture sim(sim_scenario("default.json"), options);
    ASSERT_TRUE(sim.ok) << sim.error;
    EXPECT_EQ(sim.port, "u217");
    EXPECT_EQ(sim.link_path, t.file("ports") + "/com217");
    EXPECT_EQ(link_target(sim.link_path), sim.device);
    // A second simulator cannot take the same number.
    sim_fixture second(sim_scenario("default.json"), options);
    EXPECT_FALSE(second.ok);
    EXPECT_NE(second.error.find("kestrum-sim: port u217 is taken: " + t.file("ports") + "/com217 exists\n"), std::string::npos)
        << second.error;
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(link_exists(t.file("ports") + "/com217"));
}

// A simulator killed with SIGKILL leaves its link; the next one takes the number again.
TEST(SimFixture, KilledSimulatorsLinkIsTakenAgain) {
    temp_dir t;
    sim_fixture_options options;
    options.port_directory = t.file("ports");
    sim_fixture killed(sim_scenario("default.json"), options);
    ASSERT_TRUE(killed.ok) << killed.error;
    EXPECT_EQ(killed.port, "u100");
    killed.signal(SIGKILL);
    EXPECT_EQ(killed.stop(), 128 + SIGKILL);
    EXPECT_TRUE(link_exists(killed.link_path));
    sim_fixture next(sim_scenario("default.json"), options);
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_EQ(next.port, "u100");
    EXPECT_EQ(link_target(next.link_path), next.device);
    EXPECT_EQ(next.stop(), 0);
    EXPECT_FALSE(link_exists(next.link_path));
}

TEST(SimFixture, BadScenarioIsReported) {
    sim_fixture sim(R"({"chips": [{"checksum": "yes"}]})");
    EXPECT_FALSE(sim.ok);
    EXPECT_NE(sim.error.find("at /chips/0/checksum: expected true or false, got \"yes\""), std::string::npos) << sim.error;
}

// run() returns kestrum's output and status and the transcript of the run
// alone; a run that never opens the port leaves the transcript empty.
TEST(SimFixture, RunsKestrum) {
    sim_fixture sim(sim_scenario("default.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    {
        raw_port port(sim.link_path);
        ASSERT_GE(port.fd, 0);
    }
    ASSERT_TRUE(sim.sync());
    EXPECT_EQ(sim.transcript().size(), 2u);  // open, close
    sim_run r = sim.run({});
    EXPECT_EQ(r.run.exit_status, 255);
    EXPECT_FALSE(r.run.timed_out);
    EXPECT_TRUE(r.transcript.empty());
}

TEST(SimFixture, ParsesTranscriptLines) {
    std::vector<transcript_entry> t = parse_transcript(
        "{\"t_ms\":1.5,\"dir\":\"out\",\"kind\":\"response\",\"hex\":\"7E1B\",\"raw\":\"1BA27E1B1B1BB0\",\"note\":\"corrupt\"}\n"
        "{\"t_ms\":2.0,\"dir\":\"event\",\"kind\":\"close\"}\n"
        "{\"t_ms\":3.0,\"dir\":\"in\"");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_DOUBLE_EQ(t[0].t_ms, 1.5);
    EXPECT_EQ(t[0].dir, "out");
    EXPECT_EQ(t[0].kind, "response");
    EXPECT_EQ(t[0].bytes, (std::vector<uint8_t>{0x7E, 0x1B}));
    EXPECT_EQ(t[0].raw, (std::vector<uint8_t>{0x1B, 0xA2, 0x7E, 0x1B, 0x1B, 0x1B, 0xB0}));
    EXPECT_EQ(t[0].note, "corrupt");
    EXPECT_EQ(t[1].kind, "close");
    EXPECT_TRUE(t[1].bytes.empty());
}
