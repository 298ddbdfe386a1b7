#include "transport/rif_log_records.h"

#include <sys/types.h>

#include "common/clock.h"
#include "common/console.h"
#include "transport/transport_media.h"
#include "transport/uart.h"

size_t count_log_record(const console_out& out, uint64_t arrival_us, const uint8_t* message, size_t length, log_counters& counters) {
    const size_t body_length = LOG_RECORD_TIMESTAMP_SIZE + length;
    if (body_length > LOG_RECORD_MAX_BODY) {
        out_printf(out, "Dropped RIF log with timestamp message %zd bytes which is bigger than buffer %zd bytes\n",
                       static_cast<ssize_t>(body_length), static_cast<ssize_t>(LOG_RECORD_MAX_BODY));
        return 0;
    }
    const size_t record_length = log_record_length(arrival_us, message, length);
    if (record_length > LOG_RECORD_MAX_SIZE) {
        out_printf(out, "Failed to serialize RIF log with timestamp message: %zd bytes\n",
                       static_cast<ssize_t>(body_length));
        return 0;
    }
    counters.entities += 1;
    counters.bytes += static_cast<uint32_t>(record_length);
    return record_length;
}

size_t make_log_record(const console_out& out, const uint8_t* message, size_t length, log_counters& counters,
                       uint8_t (&record)[LOG_RECORD_MAX_SIZE]) {
    const uint64_t arrival_us = ex_get_timestamp_us();
    if (count_log_record(out, arrival_us, message, length, counters) == 0) {
        return 0;
    }
    return write_log_record(arrival_us, message, length, record);
}

void rif_log_record_writer(rif_receiver& rif, const uint8_t* message, size_t length) {
    const uint64_t arrival_us = ex_get_timestamp_us();
    log_counters counters{rif.log_count, rif.log_bytes};
    const console_out out = rif.owner != nullptr ? rif.owner->out : console_out{};
    if (count_log_record(out, arrival_us, message, length, counters) == 0) {
        return;
    }
    rif.log_count = counters.entities;
    rif.log_bytes = counters.bytes;
    if (rif.log_hook != nullptr) {
        (void)rif.log_hook(arrival_us, message, length, rif.log_context);
    }
}

int log_file_writer(uint64_t arrival_us, const uint8_t* message, size_t length, void* context) {
    port_object& port = *static_cast<port_object*>(context);
    FILE* file = port.rif_log_file;
    uint8_t record[LOG_RECORD_MAX_SIZE];
    const size_t record_length = write_log_record(arrival_us, message, length, record);
    if (file == nullptr || record_length == 0) {
        return -1;
    }
    size_t written = fwrite(record, 1, record_length, file);
    const int flushed = fflush(file);
    if (written == record_length && flushed == 0) {
        return 0;
    }
    // A failed flush drops what the stream held, this record included.
    if (flushed != 0) {
        written = 0;
    }
    ++port.log_file_failures;
    out_printf(port.out, "Failed to save RIF log %zd bytes: writen=%zd, ferror=%d\r\n",
               static_cast<ssize_t>(record_length), static_cast<ssize_t>(written), ferror(file));
    return flushed != 0 ? flushed : EOF;
}

log_counters rif_log_counters(port_object& port) {
    if (port.medium == nullptr || !port.medium->carries_rif_logs || port.in_use == 0) {
        return log_counters{};
    }
    const rif_receiver& rif = uart_receiver(port);
    return log_counters{rif.log_count, rif.log_bytes};
}
