// Helpers of the capture command tests: what the simulator sent and asked,
// read from its transcript, and the wall clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

// The log messages the simulator put on the wire, in order (dropped ones left out).
inline std::vector<std::vector<uint8_t>> sent_logs(const std::vector<transcript_entry>& transcript) {
    std::vector<std::vector<uint8_t>> logs;
    for (const transcript_entry& e : transcript) {
        if (e.dir == "out" && e.kind == "log" && e.note.find("dropped") == std::string::npos) logs.push_back(e.bytes);
    }
    return logs;
}

// A request as the simulator received it: leaf address and, for a get, the size asked.
struct seen_request {
    uint32_t leaf = 0;
    uint32_t size = 0;
    std::vector<uint8_t> frame;
};

inline std::vector<seen_request> requests_for(const std::vector<transcript_entry>& transcript, uint32_t leaf) {
    std::vector<seen_request> out;
    for (const transcript_entry& e : transcript) {
        if (e.dir != "in" || e.kind != "request" || e.bytes.size() < 26) continue;
        const std::vector<uint8_t>& b = e.bytes;
        seen_request r;
        r.leaf = static_cast<uint32_t>(b[20]) << 24 | static_cast<uint32_t>(b[21]) << 16 |
                 static_cast<uint32_t>(b[22]) << 8 | b[23];
        r.size = static_cast<uint32_t>(b[24]) << 8 | b[25];
        r.frame = b;
        if (r.leaf == leaf) out.push_back(r);
    }
    return out;
}

inline uint64_t wall_clock_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

inline std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The message of a RIF log file that cannot be created because its folder is missing.
inline std::string rif_log_open_failed(const std::string& path) {
    return "Failed to open file '" + path + "' for write. Errno 2 'No such file or directory'\r\n";
}
