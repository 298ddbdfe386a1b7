// Runs the chip simulator for a test: starts kestrum-sim with a scenario,
// waits for its ready line, runs the real kestrum against it and collects
// what went over the wire from the simulator's transcript. RAII: the
// destructor stops the simulator, which removes its port link.
//
//   sim_fixture sim(sim_scenario("default.json"));
//   ASSERT_TRUE(sim.ok) << sim.error;
//   sim_run r = sim.run({sim.port, "ZEQGET", "00010300", "8"});
//   EXPECT_EQ(r.run.exit_status, 0);
//   EXPECT_EQ(r.transcript[0].kind, "request");
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/process_runner.h"

// One line of the simulator's transcript.
struct transcript_entry {
    double t_ms = 0;             // milliseconds since the simulator started
    std::string dir;             // "in" (host to device), "out" (device to host), "event"
    std::string kind;            // in: "request", "log", "stray"; out: "response", "log", "garbage";
                                 // event: "open", "close"
    std::vector<uint8_t> bytes;  // the ZEQ frame or log payload (stray: the bytes)
    std::vector<uint8_t> raw;    // the RIF wire bytes (request: with its three zero bytes)
    std::string note;            // the fault, or why bytes were stray or dropped; often empty
    unsigned baud = 0;           // in: the line speed the host had set when the message arrived
    std::string line;            // in: the host's data bits, parity and stop bits, e.g. "8N1"
};

struct sim_run {
    run_result run;                           // kestrum's stdout, exit status, ...
    std::vector<transcript_entry> transcript;  // every line written from the run's start until it ended
};

struct sim_fixture_options {
    std::vector<std::string> extra_args;  // more simulator arguments, e.g. {"--port", "120"} or {"--i2c"}
    std::string port_directory;           // empty: the default /tmp/kestrum-<uid>
    int ready_timeout_ms = 10000;
    std::vector<std::string> launcher{};  // runs the simulator under this command, e.g. ip netns exec NAME
};

// Options that run the I2C front (virtual adapters) instead of the UART.
inline sim_fixture_options i2c_sim_options() {
    sim_fixture_options options;
    options.extra_args = {"--i2c"};
    return options;
}

// The path of a scenario shipped in sim/scenarios/.
std::string sim_scenario(const std::string& name);

struct sim_fixture {
    // `scenario` is a file path, or JSON text (starting with '{') that is
    // written to a file of the fixture's own.
    explicit sim_fixture(const std::string& scenario, const sim_fixture_options& options = {});
    ~sim_fixture();
    sim_fixture(const sim_fixture&) = delete;
    sim_fixture& operator=(const sim_fixture&) = delete;

    bool ok = false;              // the simulator printed its ready line
    std::string error;            // otherwise: what went wrong, with the simulator's standard error
    std::string ready_line;       // e.g. "uart u101 /dev/pts/4"
    std::string port;             // the port word, e.g. "u101"
    std::string device;           // the terminal, e.g. "/dev/pts/4"
    std::string link_path;        // the port link, e.g. "/tmp/kestrum-0/com101"
    std::string transcript_path;
    // With --i2c among the extra arguments: the virtual adapter's socket and
    // the folder holding its library. run() then points kestrum at both
    // (LD_LIBRARY_PATH and KESTRUM_SIM_I2C_SOCKET, before the run's own env).
    // Without a port_directory option the simulator gets one of its own.
    std::string i2c_socket;
    std::string i2c_library_dir;

    // Runs kestrum with `args`; waits until the simulator has handled all it received.
    sim_run run(const std::vector<std::string>& args, const run_options& options = {});

    // Waits until the simulator has handled everything it received so far.
    [[nodiscard]] bool sync(int timeout_ms = 10000);

    // The whole transcript so far, and its size in bytes (a position to read from).
    std::vector<transcript_entry> transcript(size_t from_byte = 0) const;
    size_t transcript_size() const;

    // Closes the simulator's standard input, waits for it to end (SIGTERM after
    // 5 s, SIGKILL after 10 s). Returns its exit status (128 + signal when killed);
    // later calls return the same.
    int stop();

    // Sends a signal to the simulator (for tests of its signal handling).
    void signal(int signal_number);

private:
    std::unique_ptr<temp_dir> files_;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::string stdout_buffer_;
    int exit_status_ = -1;
    [[nodiscard]] bool read_line(std::string& line, int timeout_ms);
};

// Parses transcript text, one JSON line each; lines that do not parse are skipped.
std::vector<transcript_entry> parse_transcript(const std::string& text);

// A raw connection to the simulator's terminal, for tests that speak RIF
// themselves: opened raw and non-blocking; closed by the destructor.
struct raw_port {
    int fd = -1;
    explicit raw_port(const std::string& path);
    ~raw_port();
    raw_port(const raw_port&) = delete;
    raw_port& operator=(const raw_port&) = delete;
    [[nodiscard]] bool write_bytes(const std::vector<uint8_t>& bytes);
    // Reads until `done` says the bytes are complete or `timeout_ms` passes.
    std::vector<uint8_t> read_until(bool (*done)(const std::vector<uint8_t>& bytes), int timeout_ms);
    // Reads whatever arrives within `ms`.
    std::vector<uint8_t> read_for(int ms);
    // Reads until at least `count` bytes are in or `timeout_ms` passes; the
    // bytes of one read past `count` are kept.
    std::vector<uint8_t> read_count(size_t count, int timeout_ms);

private:
    std::vector<uint8_t> read_while(const std::function<bool(const std::vector<uint8_t>&)>& more, int timeout_ms);
};
