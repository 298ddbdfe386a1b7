// The log messages a device sends on its own over RIF, taken in turn from
// the scenario's list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scenario.h"

namespace kestrum_sim {

struct log_source {
    size_t next = 0;            // index of the next message
    double next_periodic_ms = -1;  // when the next periodic burst is due; negative: none
};

// The next message's payload; the list must not be empty.
const std::vector<uint8_t>& log_next(const log_config& config, log_source& source);

}  // namespace kestrum_sim
