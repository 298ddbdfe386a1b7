#include "commands/capture_loop.h"

#include <cctype>

#include "transport/capture_wait.h"
#include "common/clock.h"
#include "transport/uart.h"

bool port_is_uart(const char* port_name) {
    return port_name != nullptr && std::tolower(static_cast<unsigned char>(port_name[0])) == 'u';
}

uint32_t capture_pass_wait_ms(int32_t interval_ms) {
    return interval_ms > 0 ? static_cast<uint32_t>(interval_ms) : CAPTURE_FALLBACK_WAIT_MS;
}

uint32_t capture_until_statistics(uint32_t now, uint32_t last_statistics) {
    uint32_t since = now - last_statistics;
    return since > CAPTURE_STATISTICS_PERIOD_MS ? 0 : CAPTURE_STATISTICS_PERIOD_MS + 1 - since;
}

void capture_wait_until(transport_slot* slot, bool uart, uint32_t from, uint32_t wait_ms) {
    bool watch_port = uart && slot != nullptr;
    for (;;) {
        uint32_t elapsed = ex_get_tick_count() - from;
        if (elapsed >= wait_ms || capture_stop_requested()) {
            return;
        }
        capture_wait(watch_port ? slot : nullptr, wait_ms - elapsed);
        if (watch_port && rif_receive_pending(slot) != 0) {
            // The next pass reports the failure; until then the port is left alone.
            watch_port = false;
        }
    }
}
