#include "commands/tbalogs.h"

#include "commands/tool_ports.h"
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands/capture_loop.h"
#include "commands/capture_record.h"
#include "commands/command_port.h"
#include "commands/log_statistics.h"
#include "commands/run_report.h"
#include "commands/tba_unpack.h"
#include "common/console.h"
#include "common/file_holder.h"
#include "requests/fw_identity_read.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"
#include "transport/capture_wait.h"
#include "common/clock.h"
#include "transport/transport_media.h"

namespace {

constexpr uint32_t TBA_LEAF_CONFIG = 0x00011400;
constexpr uint32_t TBA_LEAF_MODE = 0x00011401;
constexpr uint32_t TBA_LEAF_DONE = 0x00011402;
constexpr uint32_t TBA_LEAF_DATA = 0x00011403;
constexpr uint8_t TBA_MODE_OFF = 0x00;
constexpr uint8_t TBA_MODE_ON = 0x01;

void debug_note(const parsed_request& request, const char* text) {
    if (request.debug != 0) {
        console_printf("%s", text);
    }
}

// Sets the recorder's mode; prints the result line and the mode message on failure.
[[nodiscard]] bool set_mode(port_object& port, const dest_address& dest, uint8_t mode) {
    const int32_t result = send_leaf_set(port, dest, TBA_LEAF_MODE, 1, &mode);
    if (result != ZEQ_RESULT_OK) {
        print_result_code(result);
        console_printf("TBA zeq_tba_set_mode failed.\n");
        record_capture_request_failure(result, port.timed_out != 0);
        return false;
    }
    return true;
}

// The time limit (none when /duration is 0) has passed.
[[nodiscard]] bool duration_reached(const parsed_request& request, uint32_t elapsed) {
    // The sign is tested before the cast, so a negative limit means no limit instead of a huge
    // unsigned one.
    return request.duration_ms > 0 && elapsed >= static_cast<uint32_t>(request.duration_ms);
}

void warn_about_chip(port_object& port, const dest_address& dest) {
    fw_identity identity{};
    if (read_fw_identity(port, dest, identity) != 0) {
        console_printf("Warning: failed to read FW version\r\n");
        return;
    }
    if (run_record* record = tool_record(); record != nullptr) {
        record_identity(record->chip, identity);
    }
    if (identity.family != ZEQ_CHIP_FAMILY_QP7500) {
        console_printf("Warning: current chip %s does not support TBA logs\r\n", chip_family_name(identity.family));
    }
}

}  // namespace

int tbalogs_command(const capture_args& tbalogs, const parsed_request& request) {
    const char* port_name = tbalogs.port.name;
    const dest_address& dest = tbalogs.dest;
    command_port held;
    if (held.open(port_name, request) != 0) {
        return 2;
    }
    // A capture whose RIF log file cannot be made captures nothing.
    int status = held.set_up_capture(command_transport_options(request));
    if (status != 0) {
        return status;
    }
    if (request.output_given == 0) {
        console_printf("TBALOGS requires /output <file> to be set\n");
        record_capture_failure();
        return 2;
    }
    warn_about_chip(held.port(), dest);
    file_holder output;  // the TBA log file
    output.file = fopen(request.output_file, "wb");
    if (output.file == nullptr) {
        console_printf("Failed to open TBA log file '%s' for writing\r\n", request.output_file);
        record_capture_failure();
        return 2;
    }

    const bool uart = port_carries_rif_logs(port_name);
    const bool rif_statistics = uart && request.rif_log != 0;
    port_object* slot = get_transport(0);
    capture_progress progress = capture_begin();
    const uint32_t wait = capture_pass_wait_ms(request.interval_ms);
    console_printf("Starting TBA log capture to file '%s' for %d iterations with polling interval %d ms\r\n",
                   request.output_file, request.count, request.interval_ms);

    debug_note(request, "Disabling TBA\n");
    if (!set_mode(held.port(), dest, TBA_MODE_OFF)) {
        return 2;
    }
    if (request.config_len > 0) {
        debug_note(request, "Configuring TBA\n");
        const int32_t result =
            send_leaf_set(held.port(), dest, TBA_LEAF_CONFIG, static_cast<uint32_t>(request.config_len), request.config);
        if (result != ZEQ_RESULT_OK) {
            print_result_code(result);
            console_printf("TBA zeq_tba_set_config failed.%s\n", "");
            record_capture_request_failure(result, held.port().timed_out != 0);
            return 2;
        }
    } else {
        console_printf("Warning: skipping TBA configuration because it was not specified.\n");
    }

    static tba_carry carry;
    static tba_chunk chunk;
    static uint8_t chunk_bytes[TBA_CHUNK_SIZE];
    static uint8_t done_bytes[ZEQ_MAX_DATA_SIZE];
    memset(&carry, 0, sizeof carry);
    memset(&chunk, 0, sizeof chunk);
    log_counters counters{};
    bool recording_on = false;
    bool reading = false;
    bool new_recording = false;
    int32_t completed = 0;

    capture_stop_scope stop;
    for (;;) {
        if (uart && capture_receive(slot) != 0) {
            console_printf("Error receiving logs\n");
        }
        if (!recording_on) {
            debug_note(request, "Enabling TBA\n");
            if (!set_mode(held.port(), dest, TBA_MODE_ON)) {
                status = 2;
                break;
            }
            recording_on = true;
        }
        if (!reading) {
            debug_note(request, "Checking TBA is done\n");
            uint16_t length = 0;
            const int32_t result = leaf_get(held.port(), dest, TBA_LEAF_DONE, 1, done_bytes, sizeof done_bytes, length);
            if (result != ZEQ_RESULT_OK) {
                print_result_code(result);
                console_printf("TBA check recording done failed.%s\n", "");
                record_capture_request_failure(result, held.port().timed_out != 0);
                status = 2;
                break;
            }
            if (length != 1) {
                console_printf("TBA check recording done failed.%s\n", " Parsing failed.");
                record_capture_failure();
                status = 2;
                break;
            }
            if (done_bytes[0] != 0) {
                reading = true;
                new_recording = true;
            }
        }
        while (reading) {
            debug_note(request, "Reading TBA\n");
            memset(chunk_bytes, 0, sizeof chunk_bytes);
            uint16_t length = 0;
            const int32_t result =
                leaf_get(held.port(), dest, TBA_LEAF_DATA, TBA_CHUNK_SIZE, chunk_bytes, sizeof chunk_bytes, length);
            if (result != ZEQ_RESULT_OK || length < TBA_HEADER_SIZE || length > TBA_CHUNK_SIZE) {
                if (result != ZEQ_RESULT_OK) {
                    record_capture_request_failure(result, held.port().timed_out != 0);
                } else {
                    record_capture_failure();
                }
                status = 2;
                break;
            }
            memcpy(chunk.header, chunk_bytes, TBA_HEADER_SIZE);
            chunk.length = length - TBA_HEADER_SIZE;
            memcpy(chunk.data, chunk_bytes + TBA_HEADER_SIZE, chunk.length);
            if (length < TBA_CHUNK_SIZE) {
                reading = false;
                recording_on = false;
                completed += 1;
            }
            const int unpacked = unpack_tba_chunk(carry, chunk, counters, new_recording, output.file);
            new_recording = false;
            if (unpacked != 0) {
                record_capture_failure();
                status = 2;
                break;
            }
            // Each chunk reaches the file at once.
            if (fflush(output.file) != 0) {
                int error = errno;
                console_printf("Error writing TBA log file: %d %s\n", error, strerror(error));
                record_capture_failure();
                status = 2;
                break;
            }
            // A recorder whose chunks never end still yields to a stop and to
            // the time limit: the timing step below ends the capture.
            if (reading && (capture_stop_requested() || duration_reached(request, ex_get_tick_count() - progress.start))) {
                break;
            }
        }
        if (status != 0) {
            break;
        }

        const uint32_t now = ex_get_tick_count();
        const bool statistics_due = capture_statistics_due(progress, now);
        if (completed >= request.count) {
            if (request.count > 0) {
                console_printf("%d out of %d iterations achieved\r\n", completed, request.count);
            }
            break;
        }
        if (capture_duration_reached(progress, request.duration_ms)) {
            break;
        }
        if (statistics_due) {
            const int32_t elapsed = static_cast<int32_t>(progress.elapsed);
            if (rif_statistics) {
                log_counters rif = rif_log_counters(*slot);
                print_log_statistics("RIF log statistics", &rif, elapsed);
            }
            print_log_statistics("TBA log statistics", &counters, elapsed);
        }
        if (capture_stop_requested()) {
            break;
        }
        capture_wait_until(slot, uart, now, wait);
    }

    const int32_t elapsed = static_cast<int32_t>(progress.elapsed);
    if (rif_statistics) {
        log_counters rif = rif_log_counters(*slot);
        print_log_statistics("RIF statistics", &rif, elapsed);
    }
    print_log_statistics("TBA log statistics", &counters, elapsed);
    record_capture_counts(counters, 0);
    if (held.close() != 0) {
        return 2;
    }
    return status;
}
