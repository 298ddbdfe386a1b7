// kestrum_capture: the RIF log messages of a UART session handed to a
// callback as they arrive; the session's log hook delivers them.
#include "common/bytes.h"
#include "common/clock.h"
#include "common/console.h"
#include "lib/session.h"
#include "transport/capture_wait.h"
#include "transport/rif_log_records.h"
#include "transport/transport_media.h"
#include "transport/uart.h"

namespace {

constexpr uint8_t RECORD_ESCAPE = 0x1B;
constexpr uint8_t RECORD_END = 0xB0;
constexpr size_t TIMESTAMP_BYTES = 8;
// The longest wait between two looks at the port when no time limit is set.
constexpr uint32_t UNLIMITED_WAIT_MS = 1000;

// The body of a record the engine made (1B AF, escaped body, 1B B0) into
// body; its length, or 0 when the record is not one.
size_t record_body(const uint8_t* record, size_t length, uint8_t (&body)[LOG_RECORD_MAX_BODY]) {
    if (length < 4 || record[0] != RECORD_ESCAPE || record[1] != LOG_RECORD_KIND) {
        return 0;
    }
    size_t n = 0;
    for (size_t i = 2; i < length; ++i) {
        uint8_t byte = record[i];
        if (byte == RECORD_ESCAPE) {
            if (i + 1 >= length) {
                return 0;
            }
            if (record[i + 1] == RECORD_END) {
                return n >= TIMESTAMP_BYTES ? n : 0;
            }
            ++i;  // a doubled escape stands for one
        }
        if (n >= sizeof body) {
            return 0;
        }
        body[n++] = byte;
    }
    return 0;
}

}  // namespace

void capture_record(kestrum_session& session, const uint8_t* record, size_t length) {
    if (session.capture_stop) {
        return;
    }
    uint8_t body[LOG_RECORD_MAX_BODY];
    const size_t n = record_body(record, length, body);
    if (n == 0) {
        return;
    }
    const kestrum_log_message message{
        .time_us = static_cast<uint64_t>(get_le32(body)) * 1000000u + get_le32(body + 4),
        .data = body + TIMESTAMP_BYTES,
        .length = n - TIMESTAMP_BYTES,
    };
    ++session.captured;
    if (session.capture_fn != nullptr && session.capture_fn(&message, session.capture_user) != 0) {
        session.capture_stop = true;
    }
    if (session.capture_max != 0 && session.captured >= session.capture_max) {
        session.capture_stop = true;
    }
}

extern "C" KESTRUM_API int kestrum_capture(kestrum_session* session, kestrum_capture_fn callback, void* user,
                                           const kestrum_capture_limits* limits) {
    call_scope scope(session);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    transport_slot* slot = scope.slot();
    if (slot == nullptr) {
        return KESTRUM_ERROR_TRANSPORT;
    }
    if (!port_carries_rif_logs(session->port_word)) {
        console_printf(
            "Error: current connection '%s' does not support 'rif' logs. Consider to use UART port or FWLOGS command "
            "instead.\n",
            session->port_word);
        return KESTRUM_ERROR_UNSUPPORTED;
    }
    const kestrum_capture_limits none{};
    const kestrum_capture_limits& limit = limits != nullptr ? *limits : none;
    session->capture_fn = callback;
    session->capture_user = user;
    session->capture_max = limit.max_messages;
    session->captured = 0;
    session->capture_stop = false;
    session->capturing = true;

    const uint32_t start = ex_get_tick_count();
    for (;;) {
        if (slot->medium->receive(*slot) != 0) {
            console_printf("Error receiving logs\n");
        }
        if (session->capture_stop) {
            break;
        }
        const uint32_t elapsed = ex_get_tick_count() - start;
        if (limit.duration_ms != 0 && elapsed >= limit.duration_ms) {
            break;
        }
        capture_wait(slot, limit.duration_ms != 0 ? limit.duration_ms - elapsed : UNLIMITED_WAIT_MS);
    }
    session->capturing = false;
    session->capture_fn = nullptr;
    session->capture_user = nullptr;
    return KESTRUM_OK;
}
