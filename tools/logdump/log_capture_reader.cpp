#include "log_capture_reader.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "common/bytes.h"

namespace logdump {

namespace {

// `format` must hold exactly one conversion, for a uint64_t; smaller values are widened by the
// parameter. Text beyond 127 characters is cut.
void report(const capture_sink& sink, uint64_t offset, const char* format, uint64_t value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    sink.fault(sink.context, offset, text);
}

// Reports a run of stray bytes as one fault. It is called before a record begins, so the sink
// hears of the gap before the record that follows it.
void flush_stray(capture_reader& r, const capture_sink& sink) {
    if (r.stray_count == 0) return;
    report(sink, r.stray_start, "%" PRIu64 " bytes outside any record", r.stray_count);
    r.stray_count = 0;
}

// Only the first byte of a run sets its offset: two strays at offsets 0 and 1 give one fault at 0
// with a count of 2.
void add_stray(capture_reader& r, uint64_t offset, uint64_t count) {
    if (r.stray_count == 0) r.stray_start = offset;
    r.stray_count += count;
}

void begin_record(capture_reader& r, const capture_sink& sink, uint64_t offset) {
    flush_stray(r, sink);
    r.record_start = offset;
    r.body_length = 0;
    r.state = ESCAPE_INSIDE;
}

// The length counts on after the buffer is full, so end_record can tell that the body was too long
// and report its real size.
void append(capture_reader& r, uint8_t byte) {
    if (r.body_length < MAX_BODY) r.body[r.body_length] = byte;
    ++r.body_length;
}

void end_record(capture_reader& r, const capture_sink& sink) {
    if (r.body_length < LOG_RECORD_TIMESTAMP_SIZE) {
        report(sink, r.record_start, "record body of %" PRIu64 " bytes is shorter than its 8-byte timestamp",
               r.body_length);
        return;
    }
    if (r.body_length > MAX_BODY) {
        report(sink, r.record_start, "record body of %" PRIu64 " bytes is longer than 264 bytes", r.body_length);
        return;
    }
    capture_record record{r.record_start, 0, 0, r.body + LOG_RECORD_TIMESTAMP_SIZE,
                          r.body_length - LOG_RECORD_TIMESTAMP_SIZE};
    get_log_timestamp(r.body, record.seconds, record.microseconds);
    if (record.microseconds > 999999) {
        report(sink, r.record_start, "microseconds %" PRIu64 " are out of range", record.microseconds);
        return;
    }
    sink.record(sink.context, record);
}

}  // namespace

void capture_reader_feed(capture_reader& r, const uint8_t* bytes, size_t count, const capture_sink& sink) {
    for (size_t i = 0; i < count; ++i, ++r.position) {
        const uint8_t b = bytes[i];
        switch (read_escaped(r.state, b, CAPTURE_KINDS)) {
        case ESCAPE_STRAY:
            add_stray(r, r.position, 1);
            break;
        case ESCAPE_STRAY_1B:
            add_stray(r, r.position - 1, 1);  // the earlier escape; this one may start a record
            break;
        case ESCAPE_STRAY_PAIR:
            add_stray(r, r.position - 1, 2);
            break;
        case ESCAPE_START:
            begin_record(r, sink, r.position - 1);
            break;
        case ESCAPE_RESTART:
            report(sink, r.record_start, "record cut short by the next record start at offset %" PRIu64,
                   r.position - 1);
            begin_record(r, sink, r.position - 1);
            break;
        case ESCAPE_DATA:
            append(r, b);
            break;
        case ESCAPE_END:
            end_record(r, sink);
            break;
        case ESCAPE_UNKNOWN_PAIR: {
            char text[96];
            std::snprintf(text, sizeof text, "unknown escape pair 1B %02X at offset %" PRIu64 " inside a record", b,
                          r.position - 1);
            sink.fault(sink.context, r.record_start, text);
            r.state = ESCAPE_OUTSIDE;
            break;
        }
        default:  // ESCAPE_WAIT
            break;
        }
    }
}

void capture_reader_finish(capture_reader& r, const capture_sink& sink) {
    if (r.state == ESCAPE_INSIDE || r.state == ESCAPE_INSIDE_AFTER_1B) {
        report(sink, r.record_start, "record cut short by the end of the file after %" PRIu64 " bytes",
               r.position - r.record_start);
    } else if (r.state == ESCAPE_OUTSIDE_AFTER_1B) {
        add_stray(r, r.position - 1, 1);
    }
    flush_stray(r, sink);
    r.state = ESCAPE_OUTSIDE;
}

namespace {

// Writes the time column of a record into `when` (at least 64 bytes).
void format_time(const capture_record& record, time_style style, time_origin& origin, char* when, size_t size) {
    // Widened before the multiplication, which would overflow 32 bits for present-day times.
    const int64_t at_us = static_cast<int64_t>(record.seconds) * 1000000 + record.microseconds;
    if (style == time_style::relative || style == time_style::delta) {
        // The first record is its own reference and shows +0.000000.
        if (!origin.started) {
            origin.started = true;
            origin.first_us = at_us;
            origin.previous_us = at_us;
        }
        int64_t span = at_us - (style == time_style::relative ? origin.first_us : origin.previous_us);
        origin.previous_us = at_us;
        // The sign is written apart from the number, because the time can run backwards and whole
        // seconds alone would lose it: -500000 becomes -0.500000.
        const char sign = span < 0 ? '-' : '+';
        const uint64_t magnitude = static_cast<uint64_t>(span < 0 ? -span : span);
        std::snprintf(when, size, "%c%" PRIu64 ".%06" PRIu64, sign, magnitude / 1000000, magnitude % 1000000);
        return;
    }
    time_t seconds = static_cast<time_t>(record.seconds);
    tm parts{};
    if (style == time_style::local) {
        localtime_r(&seconds, &parts);
    } else {
        gmtime_r(&seconds, &parts);
    }
    size_t n = std::strftime(when, size, "%Y-%m-%dT%H:%M:%S", &parts);
    char zone[16] = "Z";
    if (style == time_style::local && std::strftime(zone, sizeof zone, "%z", &parts) == 0) zone[0] = '\0';
    // strftime has no fractions of a second, so the microseconds are added at its end, before the
    // zone.
    std::snprintf(when + n, size - n, ".%06" PRIu32 "%s", record.microseconds, zone);
    origin.previous_us = at_us;
}

}  // namespace

size_t format_capture_record(const capture_record& record, char* out, size_t capacity) {
    // UTC output does not depend on earlier records, so a throwaway origin will do.
    time_origin origin;
    return format_capture_record(record, time_style::utc, origin, out, capacity);
}

size_t format_capture_record(const capture_record& record, time_style style, time_origin& origin, char* out,
                             size_t capacity) {
    if (capacity == 0) return 0;
    size_t at = 0;
    auto put = [&](char c) {
        if (at + 1 < capacity) out[at++] = c;
    };
    auto put_text = [&](const char* text) {
        for (; *text != '\0'; ++text) put(*text);
    };
    char when[64];
    format_time(record, style, origin, when, sizeof when);
    put_text(when);
    char rest[32];
    std::snprintf(rest, sizeof rest, " %zu ", record.length);
    put_text(rest);
    if (record.length == 0) put('-');
    for (size_t i = 0; i < record.length; ++i) {
        put(HEX_DIGITS[record.message[i] >> 4]);
        put(HEX_DIGITS[record.message[i] & 0x0F]);
    }
    if (record.length > 0) {
        put_text(" \"");
        for (size_t i = 0; i < record.length; ++i) {
            const uint8_t b = record.message[i];
            if (b == '"' || b == '\\') {
                put('\\');
                put(static_cast<char>(b));
            } else if (b >= 0x20 && b < 0x7F) {
                put(static_cast<char>(b));
            } else {
                put('\\');
                put('x');
                put(HEX_DIGITS[b >> 4]);
                put(HEX_DIGITS[b & 0x0F]);
            }
        }
        put('"');
    }
    put('\n');
    out[at] = '\0';
    return at;
}

}  // namespace logdump
