// Reads log capture files: timestamped log records one after the other, each
// 1B AF, the body with every 1B doubled, 1B B0; the body is the arrival time
// (seconds since 1970 UTC and microseconds, both u32 little-endian) followed
// by the message. Fed in pieces of any size; whatever is malformed is
// reported with its byte offset, and reading goes on at the next record start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/log_escape.h"

namespace logdump {

constexpr size_t MAX_BODY = LOG_RECORD_MAX_BODY;  // 8 timestamp bytes and at most 256 message bytes

struct capture_record {
    uint64_t offset;  // of its 1B AF
    uint32_t seconds;
    uint32_t microseconds;
    const uint8_t* message;
    size_t length;
};

// Where the reader hands what it found. Both members are mandatory.
struct capture_sink {
    void* context;
    void (*record)(void* context, const capture_record& record);
    // `text` says what is wrong with the bytes from `offset` on.
    void (*fault)(void* context, uint64_t offset, const char* text);
};

struct capture_reader {
    uint32_t state = ESCAPE_OUTSIDE;  // where the escape framing stands
    uint64_t position = 0;      // offset of the next byte fed
    uint64_t record_start = 0;  // offset of the record being read
    uint8_t body[MAX_BODY] = {};
    size_t body_length = 0;     // bytes of the body seen, also beyond MAX_BODY
    uint64_t stray_start = 0;   // first of the bytes outside records not reported yet
    uint64_t stray_count = 0;
};

void capture_reader_feed(capture_reader& reader, const uint8_t* bytes, size_t count, const capture_sink& sink);

// The end of the file: reports a record cut by it and bytes left outside records.
void capture_reader_finish(capture_reader& reader, const capture_sink& sink);

// How the listing shows a record's arrival time.
enum class time_style {
    utc,       // 2024-01-01T00:00:00.500000Z
    local,     // 2024-01-01T01:00:00.500000+0100, the local time zone
    relative,  // +0.500000, seconds since the first record listed
    delta,     // +0.500000, seconds since the record listed before
};

// The times a relative or delta listing counts from; starts empty.
struct time_origin {
    bool started = false;
    int64_t first_us = 0;
    int64_t previous_us = 0;
};

// Formats one record as its listing line, "\n" included, into `out`
// (NUL-terminated, cut to capacity): the time, the message length, the
// message in hex and as quoted text, with `"` and `\` escaped by a backslash
// and bytes outside printable ASCII as \xNN. Returns the length.
size_t format_capture_record(const capture_record& record, char* out, size_t capacity);

// The same with the time in `style`; `origin` is advanced past this record.
size_t format_capture_record(const capture_record& record, time_style style, time_origin& origin, char* out,
                             size_t capacity);

}  // namespace logdump
