// Waits of the log capture commands and their receive step. The waits block
// instead of polling: until the port of a UART transport has input, the user
// stops the capture (SIGINT or SIGTERM while a capture_stop_scope lives), or
// the time passes.
#pragma once

#include <cstdint>

#include "transport/transport_table.h"

// For the life of a capture loop: the first SIGINT or SIGTERM asks the loop to
// end, a second one ends the process. One capture at a time: a scope entered
// inside another shares it.
struct capture_stop_scope {
    capture_stop_scope();
    ~capture_stop_scope();
    capture_stop_scope(const capture_stop_scope&) = delete;
    capture_stop_scope& operator=(const capture_stop_scope&) = delete;
};

// The user asked the running capture to stop.
[[nodiscard]] bool capture_stop_requested();

// Blocks at most timeout_ms: returns early when the port is open and its
// medium has input to watch, or when a stop was requested. Any other port, a
// dry run or no port: waits for the time or the stop only.
void capture_wait(const port_object* port, uint32_t timeout_ms);

// The receive step of the port's medium (its row's receive): whatever waits
// on it is read and parsed, so log messages reach their writer. 0 for a
// medium with nothing to receive; 2 for no port; else the medium's status.
[[nodiscard]] int capture_receive(port_object* port);
