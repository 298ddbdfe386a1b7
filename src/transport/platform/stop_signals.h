// SIGINT and SIGTERM as a request to stop a capture. While a stop_signal_scope
// lives, the first of these signals sets a flag and wakes every
// wait_for_input_or_stop; a second one ends the process at once, as the
// signal does by default. Outside a scope the signals keep their dispositions.
#pragma once

#include <csignal>
#include <cstdint>

// Enters and leaves the scope. A scope entered inside another shares it: only
// the outermost installs and restores the dispositions.
void enter_stop_signals();
void leave_stop_signals();

struct stop_signal_scope {
    stop_signal_scope() { enter_stop_signals(); }
    ~stop_signal_scope() { leave_stop_signals(); }
    stop_signal_scope(const stop_signal_scope&) = delete;
    stop_signal_scope& operator=(const stop_signal_scope&) = delete;
};

// A stop signal arrived since the innermost scope was entered.
[[nodiscard]] bool stop_signal_received();

// Blocks until `fd` (when not negative) has input, a stop signal arrives, or
// timeout_ms passes. A descriptor that reports a hang-up or an error with
// nothing to read is left out for the rest of the time, so the wait never
// spins.
void wait_for_input_or_stop(int fd, uint32_t timeout_ms);
