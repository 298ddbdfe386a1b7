// What a scenario says about a chip's log leaves and its TBA recorder.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrum_sim {

constexpr uint32_t live_log_leaf_address = 0x00011007;
constexpr uint32_t history_log_leaf_address = 0x0001070A;

// A leaf that hands out firmware log messages in batches: each message a
// length byte and its bytes, as many as fit the size read.
struct log_leaf_config {
    bool present = false;
    uint32_t address = 0;
    std::vector<std::vector<uint8_t>> messages;  // handed out in order, each once (all again with `repeat`)
    bool repeat = false;
    uint32_t per_read = 0;                       // most messages in one batch; 0: as many as fit
    uint32_t read_size = 0;                      // the only size a read may ask; 0: what the identity implies
    std::vector<std::vector<uint8_t>> batches;   // raw data of the first reads, returned whole, before the messages
};

// One recording of the TBA recorder.
struct tba_recording_config {
    uint8_t header[12] = {};
    std::vector<uint8_t> data;  // the entries, cut into chunks of 428 bytes
};

// The trace recorder behind leaves 0x00011400 to 0x00011403.
struct tba_config {
    bool present = false;
    uint32_t done_after_ms = 0;  // switched on, it reports done this long afterwards
    bool never_done = false;     // it never reports done
    std::vector<tba_recording_config> recordings;  // in turn, over and over
};

}  // namespace kestrum_sim
