// The transcript: one JSON line per frame received or sent, and per port
// event, written with one write() each so a reader never sees half a line.
//   {"t_ms":12.345,"dir":"in","kind":"request","hex":"7E..","raw":"1BA27E..."}
// dir: "in" (host to device), "out" (device to host), "event".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrum_sim {

struct transcript {
    int fd = -1;  // -1: no transcript
};

// Opens (truncating) the file. Returns 0, or 2 with `error`.
[[nodiscard]] int transcript_open(transcript& t, const std::string& path, std::string& error);
void transcript_close(transcript& t);

// One frame. `raw` may be null (no wire form); `note` may be null; `extra`,
// when not null, is more members in JSON text (e.g. "\"baud\":115200").
void transcript_frame(transcript& t, const char* dir, const char* kind, const uint8_t* bytes, size_t count,
                      const uint8_t* raw, size_t raw_count, const char* note, const char* extra = nullptr);

// A port event such as "open" or "close".
void transcript_event(transcript& t, const char* kind);

}  // namespace kestrum_sim
