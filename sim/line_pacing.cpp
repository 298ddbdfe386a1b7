#include "line_pacing.h"

#include <algorithm>

namespace kestrum_sim {

double line_time_ms(size_t count, uint32_t baud) {
    // 1152 bytes at 115200 baud take 100 ms.
    return baud == 0 ? 0.0 : static_cast<double>(count) * 10000.0 / baud;
}

double rx_line_start(double& line_free_ms, double now_ms, size_t count, uint32_t baud) {
    if (baud == 0) return now_ms;
    double start = std::max(line_free_ms, now_ms);
    line_free_ms = start + line_time_ms(count, baud);
    return start;
}

}  // namespace kestrum_sim
