// The time bytes take on a serial line of a given rate: 10 bits a byte
// (start bit, 8 data bits, stop bit).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrum_sim {

// Milliseconds that count bytes occupy a line of baud bits a second.
[[nodiscard]] double line_time_ms(size_t count, uint32_t baud);

// Bytes read at now_ms arrive after the ones before them: returns when the
// last of them would have arrived and moves line_free_ms there. With baud 0
// (no pacing) it returns now_ms.
[[nodiscard]] double rx_line_arrival(double& line_free_ms, double now_ms, size_t count, uint32_t baud);

}  // namespace kestrum_sim
