#include "commands/monitor.h"

#include <cstdio>

#include "commands/capture_loop.h"
#include "commands/command_port.h"
#include "commands/log_statistics.h"
#include "common/console.h"
#include "transport/capture_wait.h"
#include "common/clock.h"
#include "transport/uart.h"

namespace {

constexpr const char* RIF_LABEL = "RIF statistics";

log_counters rif_counters(const transport_slot* slot) {
    return slot != nullptr ? log_counters{slot->rif.log_count, slot->rif.log_bytes} : log_counters{};
}

}  // namespace

int monitor_command(const port_arg& port, const parsed_request& request) {
    command_port held;
    if (held.open(port.name, request) != 0) {
        return 2;
    }
    if (!port_is_uart(port.name)) {
        console_printf(
            "Error: current connection '%s' does not support 'rif' logs. Consider to use UART port or FWLOGS command "
            "instead.\n",
            port.name);
        return 2;
    }
    if (held.set_up(command_transport_options(request)) != 0) {
        return 2;
    }
    transport_slot* slot = get_transport(0);
    const uint32_t size_limit = static_cast<uint32_t>(request.file_size);

    capture_stop_scope stop;
    const uint32_t start = ex_get_tick_count();
    uint32_t last_statistics = 0;
    uint32_t elapsed = 0;
    for (;;) {
        if (rif_receive_pending(slot) != 0) {
            console_printf("Error receiving logs\n");
        }
        const uint32_t now = ex_get_tick_count();
        elapsed = now - start;
        if (now - last_statistics > CAPTURE_STATISTICS_PERIOD_MS) {
            last_statistics = now;
            log_counters counters = rif_counters(slot);
            print_log_statistics(RIF_LABEL, &counters, static_cast<int32_t>(elapsed));
        }
        if (request.duration_ms > 0 && static_cast<int32_t>(elapsed) >= request.duration_ms) {
            console_printf("Duration limit %i sec achieved\r\n", request.duration_ms / 1000);
            break;
        }
        if (rif_counters(slot).bytes >= size_limit) {
            console_printf("Log file size limit %d (actual %u) bytes achieved\r\n", request.file_size,
                           rif_counters(slot).bytes);
            break;
        }
        if (capture_stop_requested()) {
            break;
        }
        uint32_t wait = capture_until_statistics(now, last_statistics);
        if (request.duration_ms > 0) {
            uint32_t to_limit = static_cast<uint32_t>(request.duration_ms) - elapsed;
            wait = to_limit < wait ? to_limit : wait;
        }
        capture_wait(slot, wait);
    }
    log_counters counters = rif_counters(slot);
    print_log_statistics(RIF_LABEL, &counters, static_cast<int32_t>(elapsed));
    return held.close();
}
