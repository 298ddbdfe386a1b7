#include "transport/rif_log_records.h"

#include <sys/types.h>

#include "common/bytes.h"
#include "common/console.h"
#include "common/clock.h"
#include "transport/transport_media.h"
#include "transport/uart.h"

namespace {

constexpr uint8_t RIF_ESC = 0x1B;
constexpr uint8_t RIF_END = 0xB0;

}  // namespace

size_t make_log_record(const console_out& out, const uint8_t* message, size_t length, log_counters& counters,
                       uint8_t (&record)[LOG_RECORD_MAX_SIZE]) {
    if (length + 8 > LOG_RECORD_MAX_BODY) {
        out_printf(out, "Dropped RIF log with timestamp message %zd bytes which is bigger than buffer %zd bytes\n",
                       static_cast<ssize_t>(length + 8), static_cast<ssize_t>(LOG_RECORD_MAX_BODY));
        return 0;
    }
    uint8_t body[LOG_RECORD_MAX_BODY];
    uint64_t now_us = ex_get_timestamp_us();
    put_le32(body, static_cast<uint32_t>(now_us / 1000000u));
    put_le32(body + 4, static_cast<uint32_t>(now_us % 1000000u));
    for (size_t i = 0; i < length; ++i) {
        body[8 + i] = message[i];
    }
    size_t body_length = length + 8;
    size_t escapes = 0;
    for (size_t i = 0; i < body_length; ++i) {
        escapes += body[i] == RIF_ESC ? 1 : 0;
    }
    size_t record_length = body_length + escapes + 4;
    if (record_length > LOG_RECORD_MAX_SIZE) {
        out_printf(out, "Failed to serialize RIF log with timestamp message: %zd bytes\n",
                       static_cast<ssize_t>(body_length));
        return 0;
    }
    size_t at = 0;
    record[at++] = RIF_ESC;
    record[at++] = LOG_RECORD_KIND;
    for (size_t i = 0; i < body_length; ++i) {
        record[at++] = body[i];
        if (body[i] == RIF_ESC) {
            record[at++] = RIF_ESC;
        }
    }
    record[at++] = RIF_ESC;
    record[at++] = RIF_END;
    counters.entities += 1;
    counters.bytes += static_cast<uint32_t>(record_length);
    return record_length;
}

void rif_log_record_writer(rif_receiver& rif, const uint8_t* message, size_t length) {
    uint8_t record[LOG_RECORD_MAX_SIZE];
    log_counters counters{rif.log_count, rif.log_bytes};
    const console_out out = rif.owner != nullptr ? rif.owner->out : console_out{};
    size_t record_length = make_log_record(out, message, length, counters, record);
    if (record_length == 0) {
        return;
    }
    rif.log_count = counters.entities;
    rif.log_bytes = counters.bytes;
    if (rif.log_hook != nullptr) {
        (void)rif.log_hook(record, record_length, rif.log_context);
    }
}

int log_file_writer(const uint8_t* record, size_t length, void* context) {
    port_object& port = *static_cast<port_object*>(context);
    FILE* file = port.rif_log_file;
    if (file == nullptr) {
        return -1;
    }
    size_t written = fwrite(record, 1, length, file);
    const int flushed = fflush(file);
    if (written == length && flushed == 0) {
        return 0;
    }
    // A failed flush drops what the stream held, this record included.
    if (flushed != 0) {
        written = 0;
    }
    ++port.log_file_failures;
    out_printf(port.out, "Failed to save RIF log %zd bytes: writen=%zd, ferror=%d\r\n", static_cast<ssize_t>(length),
               static_cast<ssize_t>(written), ferror(file));
    return flushed != 0 ? flushed : EOF;
}

log_counters rif_log_counters(port_object& port) {
    if (port.medium == nullptr || !port.medium->carries_rif_logs || port.in_use == 0) {
        return log_counters{};
    }
    const rif_receiver& rif = uart_receiver(port);
    return log_counters{rif.log_count, rif.log_bytes};
}
