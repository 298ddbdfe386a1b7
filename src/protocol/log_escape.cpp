#include "protocol/log_escape.h"

#include "common/bytes.h"

namespace {

void put(escape_writer& writer, uint8_t byte) {
    if (writer.length < writer.capacity) {
        writer.out[writer.length++] = byte;
    } else {
        writer.overflow = true;
    }
}

bool is_kind(uint8_t byte, const escape_kinds& kinds) {
    for (size_t i = 0; i < kinds.count; ++i) {
        if (kinds.kinds[i] == byte) {
            return true;
        }
    }
    return false;
}

}  // namespace

escape_writer escape_begin(uint8_t* out, size_t capacity, uint8_t kind) {
    escape_writer writer{.out = out, .capacity = capacity, .length = 0, .overflow = false};
    put(writer, RIF_ESC);
    put(writer, kind);
    return writer;
}

void escape_append(escape_writer& writer, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        put(writer, bytes[i]);
        if (bytes[i] == RIF_ESC) {
            put(writer, RIF_ESC);
        }
    }
}

void escape_end(escape_writer& writer) {
    put(writer, RIF_ESC);
    put(writer, RIF_END);
}

void escape_append_raw(escape_writer& writer, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        put(writer, bytes[i]);
    }
}

size_t escape_count(const uint8_t* bytes, size_t count) {
    size_t escapes = 0;
    for (size_t i = 0; i < count; ++i) {
        escapes += bytes[i] == RIF_ESC ? 1 : 0;
    }
    return escapes;
}

void put_log_timestamp(uint64_t arrival_us, uint8_t (&timestamp)[LOG_RECORD_TIMESTAMP_SIZE]) {
    put_le32(timestamp, static_cast<uint32_t>(arrival_us / 1000000u));
    put_le32(timestamp + 4, static_cast<uint32_t>(arrival_us % 1000000u));
}

size_t log_record_length(uint64_t arrival_us, const uint8_t* message, size_t length) {
    uint8_t timestamp[LOG_RECORD_TIMESTAMP_SIZE];
    put_log_timestamp(arrival_us, timestamp);
    const size_t body = LOG_RECORD_TIMESTAMP_SIZE + length;
    return body + escape_count(timestamp, sizeof timestamp) + escape_count(message, length) + 4;
}

size_t write_log_record(uint64_t arrival_us, const uint8_t* message, size_t length,
                        uint8_t (&record)[LOG_RECORD_MAX_SIZE]) {
    if (length > LOG_RECORD_MAX_MESSAGE) {
        return 0;
    }
    uint8_t timestamp[LOG_RECORD_TIMESTAMP_SIZE];
    put_log_timestamp(arrival_us, timestamp);
    escape_writer writer = escape_begin(record, sizeof record, LOG_RECORD_KIND);
    escape_append(writer, timestamp, sizeof timestamp);
    escape_append(writer, message, length);
    escape_end(writer);
    return writer.overflow ? 0 : writer.length;
}

escape_event read_escaped(uint32_t& state, uint8_t byte, const escape_kinds& kinds) {
    switch (state) {
        case ESCAPE_OUTSIDE:
            if (byte == RIF_ESC) {
                state = ESCAPE_OUTSIDE_AFTER_1B;
                return ESCAPE_WAIT;
            }
            return ESCAPE_STRAY;
        case ESCAPE_OUTSIDE_AFTER_1B:
            if (is_kind(byte, kinds)) {
                state = ESCAPE_INSIDE;
                return ESCAPE_START;
            }
            if (byte == RIF_ESC) {
                return ESCAPE_STRAY_1B;
            }
            state = ESCAPE_OUTSIDE;
            return ESCAPE_STRAY_PAIR;
        case ESCAPE_INSIDE:
            if (byte == RIF_ESC) {
                state = ESCAPE_INSIDE_AFTER_1B;
                return ESCAPE_WAIT;
            }
            return ESCAPE_DATA;
        case ESCAPE_INSIDE_AFTER_1B:
            if (byte == RIF_ESC) {
                state = ESCAPE_INSIDE;
                return ESCAPE_DATA;
            }
            if (byte == RIF_END) {
                state = ESCAPE_OUTSIDE;
                return ESCAPE_END;
            }
            if (is_kind(byte, kinds)) {
                state = ESCAPE_INSIDE;
                return ESCAPE_RESTART;
            }
            return ESCAPE_UNKNOWN_PAIR;
        default:
            return ESCAPE_STRAY;
    }
}

void get_log_timestamp(const uint8_t* body, uint32_t& seconds, uint32_t& microseconds) {
    seconds = get_le32(body);
    microseconds = get_le32(body + 4);
}
