// A steady stream of log messages at the scenario's rate (logs.rate per
// second) for as long as a host has the port open: message i of a session is
// due i / rate seconds after the port was opened. With logs.sequence each
// message ends with its number in the session, 4 bytes big-endian, so a
// reader can tell a lost message from one still on its way.
#pragma once

#include <cstdint>
#include <vector>

#include "scenario.h"

namespace kestrum_sim {

struct log_stream {
    double start_ms = -1;  // negative: no session
    uint64_t queued = 0;   // messages of this session handed out
};

void log_stream_start(log_stream& stream, const log_config& config, double now_ms);
void log_stream_stop(log_stream& stream);

// The payloads due by now_ms and not handed out yet, with their due times.
void log_stream_take(const log_config& config, log_stream& stream, double now_ms,
                     std::vector<std::vector<uint8_t>>& payloads, std::vector<double>& due_ms);

// When the next message is due; negative: none.
double log_stream_next_ms(const log_config& config, const log_stream& stream);

}  // namespace kestrum_sim
