/*
 * Works out which log messages are due from the session's start time and the count already handed
 * out, without a timer of its own.
 */
#include "log_stream.h"

namespace kestrum_sim {

namespace {

constexpr uint64_t most_per_turn = 65536;  // a turn never queues without bound

double due_of(const log_config& config, const log_stream& stream, uint64_t index) {
    // Counted from the start, so rounding does not add up: at rate 4, message 6 is due 1500 ms in.
    return stream.start_ms + static_cast<double>(index) * 1000.0 / config.rate;
}

}  // namespace

void log_stream_start(log_stream& stream, const log_config& config, double now_ms) {
    stream.queued = 0;
    // Without a rate or messages the session stays off, which keeps zero out of the division and
    // the modulo below.
    stream.start_ms = config.rate > 0 && !config.messages.empty() ? now_ms : -1;
}

void log_stream_stop(log_stream& stream) { stream.start_ms = -1; }

void log_stream_take(const log_config& config, log_stream& stream, double now_ms,
                     std::vector<std::vector<uint8_t>>& payloads, std::vector<double>& due_ms) {
    if (stream.start_ms < 0) return;
    // Messages beyond the cap stay due, with their original times, for the next call.
    for (uint64_t n = 0; n < most_per_turn; ++n) {
        double due = due_of(config, stream, stream.queued);
        if (due > now_ms) return;
        std::vector<uint8_t> payload = config.messages[stream.queued % config.messages.size()];
        if (config.sequence) {
            uint32_t number = static_cast<uint32_t>(stream.queued);
            for (int shift = 24; shift >= 0; shift -= 8) payload.push_back(static_cast<uint8_t>(number >> shift));
        }
        payloads.push_back(std::move(payload));
        due_ms.push_back(due);
        ++stream.queued;
    }
}

double log_stream_next_ms(const log_config& config, const log_stream& stream) {
    if (stream.start_ms < 0) return -1;
    return due_of(config, stream, stream.queued);
}

}  // namespace kestrum_sim
