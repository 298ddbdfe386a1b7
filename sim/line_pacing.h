// The time bytes take on a serial line of a given rate: 10 bits a byte
// (start bit, 8 data bits, stop bit).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrum_sim {

// Milliseconds that count bytes occupy a line of baud bits a second.
[[nodiscard]] double line_time_ms(size_t count, uint32_t baud);

// Bytes read at now_ms cross the line after the ones before them: returns
// when the first of them starts on it and moves line_free_ms to when the last
// has crossed (byte i has arrived line_time_ms(i + 1) after the start). With
// baud 0 (no pacing) it returns now_ms.
[[nodiscard]] double rx_line_start(double& line_free_ms, double now_ms, size_t count, uint32_t baud);

}  // namespace kestrum_sim
