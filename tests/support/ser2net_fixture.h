// Debian's ser2net serving a simulator's terminal on 127.0.0.1 for a test:
// an RFC 2217 accepter (telnet(rfc2217),tcp) and a plain tcp accepter, each on
// a free port, both with chardelay off, from a YAML configuration of the
// fixture's own. RAII: the destructor ends ser2net.
//
//   sim_fixture sim(scenario);
//   ser2net_fixture server(sim.device);
//   ASSERT_TRUE(server.ok) << server.error;
//   sim.run({server.rfc2217_url(), "ZEQGET", "00010300", "8"});
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/process_runner.h"

// A TCP port of 127.0.0.1 that nothing listens on right now.
int free_tcp_port();

// Waits until something listens on 127.0.0.1:port; false after timeout_ms.
[[nodiscard]] bool wait_for_listener(int port, int timeout_ms);

struct ser2net_fixture {
    // Serves `device` (the simulator's terminal) at 115200 8N1.
    explicit ser2net_fixture(const std::string& device);
    ~ser2net_fixture();
    ser2net_fixture(const ser2net_fixture&) = delete;
    ser2net_fixture& operator=(const ser2net_fixture&) = delete;

    bool ok = false;    // ser2net runs and listens on both ports
    bool found = true;  // ser2net is installed (else the test skips)
    std::string error;
    int rfc2217_port = 0;
    int tcp_port = 0;

    [[nodiscard]] std::string rfc2217_url() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217_port); }
    [[nodiscard]] std::string socket_url() const { return "socket://127.0.0.1:" + std::to_string(tcp_port); }

    // Kills ser2net at once (SIGKILL): its connections drop.
    void kill_now();

private:
    std::unique_ptr<temp_dir> files_;
    pid_t pid_ = -1;
};

// The path of a helper script of tests/support/.
std::string support_script(const std::string& name);

// A helper script run in the background by the system's python3, printing
// the port it listens on as its first line; ended by the destructor.
struct script_server {
    script_server(const std::string& script, const std::vector<std::string>& args);
    ~script_server();
    script_server(const script_server&) = delete;
    script_server& operator=(const script_server&) = delete;
    bool ok = false;
    std::string error;
    int port = 0;

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
};
