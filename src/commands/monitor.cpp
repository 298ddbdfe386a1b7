#include "commands/monitor.h"

#include "commands/tool_ports.h"
#include <cstdio>

#include "commands/capture_loop.h"
#include "commands/capture_record.h"
#include "commands/command_port.h"
#include "commands/log_statistics.h"
#include "common/console.h"
#include "transport/capture_wait.h"
#include "common/clock.h"
#include "transport/transport_media.h"

namespace {

constexpr const char* RIF_LABEL = "RIF statistics";

}  // namespace

int monitor_command(const port_arg& port, const parsed_request& request) {
    command_port held;
    if (held.open(port.name, request) != 0) {
        return 2;
    }
    if (!port_carries_rif_logs(port.name)) {
        console_printf(
            "Error: current connection '%s' does not support 'rif' logs. Consider to use UART port or FWLOGS command "
            "instead.\n",
            port.name);
        record_capture_failure();
        return 2;
    }
    // The RIF log file is the job: without it nothing is captured.
    if (held.set_up_capture(command_transport_options(request)) != 0) {
        return 2;
    }
    port_object* slot = get_transport(0);
    const capture_limits limits{.duration_ms = request.duration_ms, .file_size = request.file_size};

    capture_stop_scope stop;
    capture_progress progress = capture_begin();
    for (;;) {
        if (capture_receive(slot) != 0) {
            console_printf("Error receiving logs\n");
        }
        const uint32_t now = ex_get_tick_count();
        if (capture_step(progress, now, RIF_LABEL, rif_log_counters(*slot), limits)) {
            break;
        }
        uint32_t wait = capture_until_statistics(now, progress.last_statistics);
        if (request.duration_ms > 0) {
            uint32_t to_limit = static_cast<uint32_t>(request.duration_ms) - progress.elapsed;
            wait = to_limit < wait ? to_limit : wait;
        }
        capture_wait(slot, wait);
    }
    log_counters counters = rif_log_counters(*slot);
    print_log_statistics(RIF_LABEL, &counters, static_cast<int32_t>(progress.elapsed));
    record_capture_counts(counters, slot->log_file_failures);
    return held.close();
}
