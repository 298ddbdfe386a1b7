// The simulator process: the chips, the transcript and one front (UART
// today; I2C and Ethernet fronts are further front_ops beside it), run by
// one event loop until a signal arrives or standard input closes.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chip_model.h"
#include "faults.h"
#include "scenario.h"
#include "transcript.h"

namespace kestrum_sim {

// Everything the fronts share.
struct sim_context {
    scenario config;
    chip_model model;
    fault_state faults;
    transcript log;
    uint32_t request_count = 0;
};

void sim_context_init(sim_context& ctx, scenario s);

// The request path every front uses: counts the request, lets the chip model
// answer and applies the faults. Returns 0 with the plan, or 2 when no chip
// replies at all.
[[nodiscard]] int sim_handle_request(sim_context& ctx, const uint8_t* frame, size_t length, reply_plan& plan);

struct front_options {
    std::string port_directory;  // where the port link goes
    uint32_t port = 0;           // 0: the scenario's, else the first free one
    std::string interface_name;  // the network interface of the Ethernet front
};

// One way of reaching the chips. All members mandatory.
struct front_ops {
    const char* name;
    void* (*create)();
    void (*destroy)(void* state);
    // Opens the endpoint and names it: `ready` gets the ready line's text
    // after the front's name, for example "u100 /dev/pts/4".
    int (*open)(void* state, sim_context& ctx, const front_options& options, std::string& ready, std::string& error);
    // Adds the descriptors to wait on; lowers `wake_ms` to the next time the
    // front needs a turn (negative: none).
    void (*prepare)(void* state, sim_context& ctx, std::vector<pollfd>& fds, double& wake_ms);
    // A turn after the wait; `fds` are the front's entries with their revents.
    void (*service)(void* state, sim_context& ctx, const pollfd* fds, size_t count);
    // Handles everything already received (the host's bytes and port events).
    void (*drain)(void* state, sim_context& ctx);
    // Ends serving and removes the port link.
    void (*close)(void* state, sim_context& ctx);
};

extern const front_ops uart_front_ops;
extern const front_ops eth_front_ops;
extern const front_ops i2c_front_ops;

// Serves until SIGINT, SIGTERM or SIGHUP, or until `control_fd` (standard
// input) reaches its end; `control_fd` -1 is not watched. The line "sync" on
// it answers "synced" on `ready_fd` once all that arrived before is handled.
// Prints "<front> <ready>\n" on `ready_fd` once serving. Returns 0, or 2 with
// `error` when the front cannot open.
[[nodiscard]] int sim_serve(sim_context& ctx, const front_ops& front, const front_options& options, int control_fd,
                            int ready_fd, std::string& error);

}  // namespace kestrum_sim
