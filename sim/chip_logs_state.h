// What a chip's log leaves and TBA recorder remember between requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrum_sim {

struct log_leaf_state {
    size_t next_batch = 0;    // raw batches handed out so far
    size_t next_message = 0;  // messages handed out so far (modulo their number with `repeat`)
};

struct tba_state {
    bool on = false;          // mode 0x01 was set and the recording is not read out yet
    double on_since_ms = 0;   // when it was switched on
    bool ready = false;       // the current recording is done and being read
    size_t recording = 0;     // index of the current recording
    size_t offset = 0;        // data bytes of it handed out so far
    std::vector<uint8_t> config;  // the last configuration set
};

struct chip_log_state {
    log_leaf_state live;
    log_leaf_state history;
    tba_state tba;
};

}  // namespace kestrum_sim
