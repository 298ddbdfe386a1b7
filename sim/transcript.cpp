/*
 * Each record is built whole in memory, stamped with the simulator clock, and then written.
 * Without an open file, recording does nothing, so callers need no check of their own.
 */
#include "transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hex_bytes.h"
#include "sim_clock.h"

namespace kestrum_sim {

namespace {

void write_line(transcript& t, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(t.fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // The rest of the line is dropped without a report; a short write instead continues from
        // `done`.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Leaves the JSON object open: callers append further members and the closing brace.
std::string line_start(const char* dir, const char* kind) {
    char head[96];
    std::snprintf(head, sizeof head, "{\"t_ms\":%.3f,\"dir\":\"%s\",\"kind\":\"%s\"", sim_now_ms(), dir, kind);
    return head;
}

}  // namespace

int transcript_open(transcript& t, const std::string& path, std::string& error) {
    t.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (t.fd < 0) {
        error = "transcript " + path + ": " + std::strerror(errno);
        return 2;
    }
    return 0;
}

void transcript_close(transcript& t) {
    if (t.fd >= 0) close(t.fd);
    // Makes a second close do nothing and turns later records into no-ops.
    t.fd = -1;
}

void transcript_frame(transcript& t, const char* dir, const char* kind, const uint8_t* bytes, size_t count,
                      const uint8_t* raw, size_t raw_count, const char* note, const char* extra) {
    if (t.fd < 0) return;
    std::string line = line_start(dir, kind);
    line += ",\"hex\":\"" + to_hex(bytes, count) + "\"";
    if (raw != nullptr) line += ",\"raw\":\"" + to_hex(raw, raw_count) + "\"";
    // The note is quoted but not escaped, so it must hold no quotes or backslashes; `extra` brings
    // its own quoting and no leading comma.
    if (note != nullptr) line += std::string(",\"note\":\"") + note + "\"";
    if (extra != nullptr) line += std::string(",") + extra;
    line += "}\n";
    write_line(t, line);
}

void transcript_event(transcript& t, const char* kind) {
    if (t.fd < 0) return;
    write_line(t, line_start("event", kind) + "}\n");
}

}  // namespace kestrum_sim
