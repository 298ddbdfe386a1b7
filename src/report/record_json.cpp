#include "report/record_json.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "protocol/result_codes.h"
#include "report/json_writer.h"

namespace {

const char* medium_name(int32_t transport) {
    switch (transport) {
        case TRANSPORT_UART:
            return "uart";
        case TRANSPORT_I2C:
            return "i2c";
        case TRANSPORT_ETHERNET:
            return "ethernet";
        default:
            return nullptr;
    }
}

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return nullptr;
    }
}

// The civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

// UTC, ISO 8601 with milliseconds, computed here: the C library's
// conversion would read the time-zone file first.
void write_time(json_writer& w, const char* key, uint64_t unix_ms) {
    const uint64_t seconds = unix_ms / 1000;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(static_cast<int64_t>(seconds / 86400), year, month, day);
    const unsigned in_day = static_cast<unsigned>(seconds % 86400);
    char text[40];
    snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<long long>(year), month, day,
             in_day / 3600, in_day / 60 % 60, in_day % 60, static_cast<unsigned>(unix_ms % 1000));
    json_text(w, key, text);
}

void write_port(json_writer& w, const char* key, const record_port& port) {
    if (!port.present) {
        json_null(w, key);
        return;
    }
    json_object_begin(w, key);
    json_text(w, "word", port.word);
    json_text(w, "medium", medium_name(port.transport));
    json_bool(w, "opened", port.opened);
    json_text_or_null(w, "device", port.description.device);
    json_text_or_null(w, "usb_serial", port.description.usb_serial);
    json_text_or_null(w, "by_id", port.description.by_id);
    json_object_end(w);
}

void write_chip(json_writer& w, const char* key, const record_chip& chip) {
    if (!chip.present) {
        json_null(w, key);
        return;
    }
    const fw_identity& identity = chip.identity;
    json_object_begin(w, key);
    json_hex(w, "identity", identity.raw, sizeof identity.raw);
    json_text(w, "family", chip_family_short_name(identity.family));
    const char* side = nullptr;
    if (identity.family == ZEQ_CHIP_FAMILY_QN41) {
        side = identity.side == ZEQ_CHIP_SIDE_TX ? "TX" : "RX";
    }
    json_text(w, "side", side);
    char version[16];
    snprintf(version, sizeof version, "%u.%u.%u", identity.major, identity.minor, identity.build);
    json_text(w, "version", version);
    char line[RECORD_IDENTITY_LINE_SIZE];
    size_t length = format_fw_identity(identity, line, sizeof line);
    if (length > 0 && line[length - 1] == '\n') {
        --length;
    }
    json_string(w, "line", line, length);
    json_object_end(w);
}

void write_leaf_address(json_writer& w, const char* key, uint32_t address) {
    char text[12];
    snprintf(text, sizeof text, "%08X", address);
    json_text(w, key, text);
}

void write_leaf(json_writer& w, const char* key, const record_leaf& leaf) {
    if (!leaf.present) {
        json_null(w, key);
        return;
    }
    json_object_begin(w, key);
    write_leaf_address(w, "leaf", leaf.leaf);
    json_uint(w, "size", leaf.size);
    json_int(w, "result_code", leaf.result_code);
    json_text(w, "result_name", result_code_name(leaf.result_code));
    if (leaf.has_value) {
        json_hex(w, "value", leaf.value, leaf.value_length);
    } else {
        json_null(w, "value");
    }
    json_object_end(w);
}

const char* flash_stage_record_name(flash_stage stage) {
    return record_stage_name(record_stage_of_flash(stage));
}

void write_flash(json_writer& w, const char* key, const record_flash& flash) {
    if (!flash.present) {
        json_null(w, key);
        return;
    }
    json_object_begin(w, key);
    json_text(w, "operation", flash.operation);
    if (flash.bank >= 0) {
        json_uint(w, "bank", static_cast<uint64_t>(flash.bank));
    } else {
        json_null(w, "bank");
    }
    if (flash.has_image) {
        json_object_begin(w, "image");
        json_text(w, "path", flash.image_path);
        if (flash.image_hashed) {
            json_hex(w, "sha256", flash.image_sha256, sizeof flash.image_sha256);
            json_uint(w, "size", flash.image_size);
        } else {
            json_null(w, "sha256");
            json_null(w, "size");
        }
        json_object_end(w);
    } else {
        json_null(w, "image");
    }
    if (flash.block_size > 0) {
        json_uint(w, "block_size", static_cast<uint64_t>(flash.block_size));
    } else {
        json_null(w, "block_size");
    }
    json_uint(w, "bytes_written", flash.bytes_written);
    json_uint(w, "retries", flash.retries);
    json_uint(w, "elapsed_ms", flash.elapsed_ms);
    json_array_begin(w, "stages");
    const size_t stages = flash.stage_count < RECORD_STAGES_MAX ? flash.stage_count : RECORD_STAGES_MAX;
    for (size_t i = 0; i < stages; ++i) {
        json_object_begin(w, nullptr);
        json_text(w, "stage", flash_stage_record_name(flash.stages[i].stage));
        json_uint(w, "ms", flash.stages[i].ms);
        json_object_end(w);
    }
    json_array_end(w);
    if (flash.differs) {
        json_object_begin(w, "difference");
        json_uint(w, "address", flash.difference.address);
        json_uint(w, "expected", flash.difference.expected);
        json_uint(w, "actual", flash.difference.actual);
        json_object_end(w);
    } else {
        json_null(w, "difference");
    }
    json_uint(w, "leaves_loaded", flash.leaves_loaded);
    json_uint(w, "leaves_seen", flash.leaves_seen);
    json_object_end(w);
}

void write_capture(json_writer& w, const char* key, const record_capture& capture) {
    if (!capture.present) {
        json_null(w, key);
        return;
    }
    json_object_begin(w, key);
    json_uint(w, "messages", capture.messages);
    json_uint(w, "bytes", capture.bytes);
    json_uint(w, "lost", capture.lost);
    json_object_end(w);
}

void write_discovery(json_writer& w, const char* key, const record_discovery& discovery) {
    if (!discovery.present) {
        json_null(w, key);
        return;
    }
    json_object_begin(w, key);
    json_uint(w, "units", discovery.units);
    json_object_end(w);
}

void write_error(json_writer& w, const char* key, const record_error& error) {
    if (!error.present) {
        json_null(w, key);
        return;
    }
    json_object_begin(w, key);
    json_text(w, "stage", record_stage_name(error.stage));
    if (error.has_code) {
        json_int(w, "code", error.code);
        json_text(w, "code_name", result_code_name(error.code));
    } else {
        json_null(w, "code");
        json_null(w, "code_name");
    }
    json_bool(w, "timed_out", error.timed_out);
    json_object_end(w);
}

void write_record(json_writer& w, const run_record& record, const record_text& text) {
    json_object_begin(w, nullptr);
    json_uint(w, "format_version", RUN_RECORD_FORMAT_VERSION);
    json_text(w, "kestrum_version", text.kestrum_version != nullptr ? text.kestrum_version : "");
    write_time(w, "time", record.start_unix_ms);
    json_text(w, "host", record.host);
    json_array_begin(w, "argv");
    for (int i = 0; i < record.argc; ++i) {
        json_text(w, nullptr, record.argv[i] != nullptr ? record.argv[i] : "");
    }
    json_array_end(w);
    json_text_or_null(w, "command", record.command);
    json_int(w, "exit_status", record.exit_status);
    json_text(w, "signal", signal_name(record.signal));
    json_uint(w, "duration_ms", record.duration_ms);
    write_port(w, "port", record.port);
    write_chip(w, "chip", record.chip);
    write_leaf(w, "leaf", record.leaf);
    write_flash(w, "flash", record.flash);
    write_capture(w, "capture", record.capture);
    write_discovery(w, "discovery", record.discovery);
    json_array_begin(w, "ports");
    for (size_t i = 0; i < record.port_count && i < RECORD_PORTS_MAX; ++i) {
        const record_port_entry& entry = record.ports[i];
        json_object_begin(w, nullptr);
        write_port(w, "port", entry.port);
        write_chip(w, "chip", entry.chip);
        write_leaf(w, "leaf", entry.leaf);
        write_error(w, "error", entry.error);
        json_object_end(w);
    }
    json_array_end(w);
    write_error(w, "error", record.error);
    json_string(w, "output", text.output != nullptr ? text.output : "", text.output != nullptr ? text.output_length : 0);
    json_bool(w, "output_truncated", text.output_truncated);
    json_object_end(w);
}

}  // namespace

size_t compose_run_record(const run_record& record, const record_text& text, char* buffer, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    json_writer w = json_writer_over(buffer, capacity - 1);
    write_record(w, record, text);
    if (w.overflow) {
        return 0;
    }
    buffer[w.length++] = '\n';
    return w.length;
}

size_t run_record_json_length(const run_record& record, const record_text& text) {
    json_writer w = json_counting_writer();
    write_record(w, record, text);
    return w.length + 1;
}
