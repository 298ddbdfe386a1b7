// kestrum_capture: the RIF log messages of a UART session handed to a
// callback as they arrive; the session's log hook delivers them.
#include "common/clock.h"
#include "common/console.h"
#include "lib/session.h"
#include "report/run_record.h"
#include "transport/capture_wait.h"
#include "transport/transport_media.h"

namespace {

// The longest wait between two looks at the port and at the session's
// cancel: a cancel ends the capture within about this time.
constexpr uint32_t LONGEST_WAIT_MS = 100;

}  // namespace

void capture_message(kestrum_session& session, uint64_t arrival_us, const uint8_t* message, size_t length) {
    if (session.capture_stop) {
        return;
    }
    const kestrum_log_message delivered{.time_us = arrival_us, .data = message, .length = length};
    ++session.captured;
    session.captured_bytes += length;
    if (session.capture_fn != nullptr && session.capture_fn(&delivered, session.capture_user) != 0) {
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
    run_record& record = scope.record_as("MONITOR");
    port_object* slot = scope.slot();
    if (slot == nullptr) {
        record_failure(record.error, RECORD_STAGE_CAPTURE);
        return scope.done(KESTRUM_ERROR_TRANSPORT);
    }
    if (!port_carries_rif_logs(session->port_word)) {
        record_failure(record.error, RECORD_STAGE_CAPTURE);
        out_printf(scope.out, 
            "Error: current connection '%s' does not support 'rif' logs. Consider to use UART port or FWLOGS command "
            "instead.\n",
            session->port_word);
        return scope.done(KESTRUM_ERROR_UNSUPPORTED);
    }
    const kestrum_capture_limits none{};
    const kestrum_capture_limits& limit = limits != nullptr ? *limits : none;
    session->capture_fn = callback;
    session->capture_user = user;
    session->capture_max = limit.max_messages;
    session->captured = 0;
    session->captured_bytes = 0;
    session->capture_stop = false;
    session->capturing = true;

    const uint32_t start = ex_get_tick_count();
    int status = KESTRUM_OK;
    for (;;) {
        if (scope.cancelled()) {
            status = KESTRUM_ERROR_CANCELLED;
            break;
        }
        if (capture_receive(slot) != 0) {
            out_printf(scope.out, "Error receiving logs\n");
        }
        if (session->capture_stop) {
            break;
        }
        const uint32_t elapsed = ex_get_tick_count() - start;
        if (limit.duration_ms != 0 && elapsed >= limit.duration_ms) {
            break;
        }
        const uint32_t left = limit.duration_ms != 0 ? limit.duration_ms - elapsed : LONGEST_WAIT_MS;
        capture_wait(slot, left < LONGEST_WAIT_MS ? left : LONGEST_WAIT_MS);
    }
    session->capturing = false;
    session->capture_fn = nullptr;
    session->capture_user = nullptr;
    record.capture = record_capture{.present = true, .messages = session->captured, .bytes = session->captured_bytes,
                                    .lost = 0};
    if (status == KESTRUM_ERROR_CANCELLED) {
        record_failure(record.error, RECORD_STAGE_CANCELLED);
    }
    return scope.done(status);
}
