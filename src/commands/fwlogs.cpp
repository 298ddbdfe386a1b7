#include "commands/fwlogs.h"

#include "commands/tool_ports.h"
#include <cstdio>

#include "commands/capture_loop.h"
#include "commands/capture_record.h"
#include "commands/command_port.h"
#include "commands/fw_log_leaf.h"
#include "commands/fw_log_records.h"
#include "commands/log_statistics.h"
#include "commands/run_report.h"
#include "common/console.h"
#include "common/file_holder.h"
#include "requests/fw_identity_read.h"
#include "transport/capture_wait.h"
#include "common/clock.h"
#include "transport/transport_media.h"

namespace {

constexpr int32_t LOG_SOURCE_NONE = 0;
constexpr int32_t LOG_SOURCE_RIF = 1;

const char* text_or_null(const char* text) {
    return text != nullptr ? text : "(null)";
}

}  // namespace

// The file from /output replaces the one in the common options only for the RIF source. A leaf
// source writes /output itself, and sharing the name would put two writers on one file.
transport_options fwlogs_transport_options(const parsed_request& request) {
    transport_options options = command_transport_options(request);
    if (request.log_source == LOG_SOURCE_RIF && request.output_given != 0 && request.output_file != nullptr) {
        options.rif_log_file = request.output_file;
    }
    return options;
}

int fwlogs_command(const capture_args& fwlogs, const parsed_request& request) {
    const char* port_name = fwlogs.port.name;
    command_port held;
    if (held.open(port_name, request) != 0) {
        return 2;
    }
    const bool uart = port_carries_rif_logs(port_name);
    if (request.log_source == LOG_SOURCE_RIF && !uart) {
        console_printf(
            "Error: current connection '%s' does not support 'rif' logs source. Consider to use UART port or 'leaf' "
            "source instead.\n",
            port_name);
        record_capture_failure();
        return 2;
    }
    // A capture whose file cannot be made captures nothing.
    if (held.set_up_capture(fwlogs_transport_options(request)) != 0) {
        return 2;
    }
    if (request.output_given == 0 && request.rif_log == 0) {
        console_printf("FWLOGS requires /output <file> to be set\n");
        record_capture_failure();
        return 2;
    }
    if (request.log_source == LOG_SOURCE_NONE) {
        console_printf("FWLOGS requires /source <leaf> to be set\n");
        record_capture_failure();
        return 2;
    }
    const bool leaf_source = request.log_source != LOG_SOURCE_RIF;
    const uint32_t leaf = request.log_leaf;
    const bool history = leaf_source && leaf == FW_LOG_LEAF_HISTORY;

    file_holder output;  // the firmware log file of a leaf source
    if (leaf_source && request.output_given != 0) {
        output.file = fopen(request.output_file, "wb");
        if (output.file == nullptr) {
            console_printf("Failed to open FW log file '%s' for writing\r\n", request.output_file);
            record_capture_failure();
            return 2;
        }
    }
    fw_identity identity{};
    const fw_identity* known_identity = nullptr;
    if (leaf_source) {
        if (read_fw_identity(held.port(), fwlogs.dest, identity) != 0) {
            console_printf("Warning: failed to read FW version\r\n");
        } else {
            known_identity = &identity;
            if (run_record* record = tool_record(); record != nullptr) {
                record_identity(record->chip, identity);
            }
        }
    }

    port_object* slot = get_transport(0);
    capture_stop_scope stop;
    capture_progress progress = capture_begin();
    const uint32_t wait = capture_pass_wait_ms(request.interval_ms);
    if (!leaf_source) {
        const char* name = request.output_given != 0 ? request.output_file : request.rif_log_file;
        console_printf("Starting RIF log capture to file '%s' for %d seconds and file size limit %d bytes\r\n",
                       text_or_null(name), request.duration_ms / 1000, request.file_size);
    } else if (history) {
        console_printf("Starting FW log capture to file '%s' from leaf %08x\r\n", text_or_null(request.output_file),
                       leaf);
    } else {
        console_printf(
            "Starting FW log capture to file '%s' from leaf %08x for %d seconds with polling interval %d ms and file "
            "size limit %d bytes\r\n",
            text_or_null(request.output_file), leaf, request.duration_ms / 1000, request.interval_ms,
            request.file_size);
    }

    const char* label = leaf_source ? "FW log statistics" : "RIF statistics";
    log_counters leaf_counters{};
    uint64_t leaf_records_lost = 0;  // made from the leaf but not written to the file
    auto counters = [&]() -> log_counters {
        return leaf_source ? leaf_counters : rif_log_counters(*slot);
    };
    static FwLogsLeafInfo info;
    const capture_limits limits{.duration_ms = request.duration_ms, .file_size = request.file_size};
    for (;;) {
        if (uart && capture_receive(slot) != 0) {
            console_printf("Error receiving logs\n");
        }
        if (leaf_source) {
            const int32_t result = read_fw_log_leaf(held.port(), fwlogs.dest, leaf, info, known_identity);
            if (result != 0) {
                console_printf("Failed to read leaf 0x%08x, ZEQ ret code:0x%08x\r\n", leaf,
                               static_cast<uint32_t>(result));
            } else {
                for (uint64_t i = 0; i < info.count; ++i) {
                    if (!fw_log_record_writer(info.messages[i].data, info.messages[i].length, output.file,
                                              leaf_counters)) {
                        ++leaf_records_lost;
                    }
                }
            }
            // Every pass reaches the file, so a capture stopped from outside
            // keeps what it read.
            if (output.file != nullptr && fflush(output.file) != 0) {
                console_printf("Error saving FW log message\r\n");
            }
        }
        if (history) {
            break;
        }
        const uint32_t now = ex_get_tick_count();
        capture_wait_until(slot, uart, ex_get_tick_count(), wait);
        if (capture_step(progress, now, label, counters(), limits)) {
            break;
        }
    }
    log_counters final_counters = counters();
    print_log_statistics(label, &final_counters, static_cast<int32_t>(progress.elapsed));
    record_capture_counts(final_counters, leaf_source ? leaf_records_lost : slot->log_file_failures);
    return held.close();
}
