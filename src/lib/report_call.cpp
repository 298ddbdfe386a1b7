// kestrum_report_json: the run record of the session's last call as the
// one line of JSON the tool appends to its report file.
#include <cstring>

#include "lib/call_record.h"
#include "lib/session.h"
#include "report/record_json.h"

extern "C" KESTRUM_API int kestrum_report_json(kestrum_session* session, char* buffer, size_t capacity) {
    if (session == nullptr || (buffer == nullptr && capacity > 0)) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    // Read under the session's lock, as a call would: the record is the last
    // call's whole, never one being filled. It is no call itself: the record
    // and the last message stay as they are.
    session_hold held(*session);
    if (held.status != KESTRUM_OK) {
        return held.status;
    }
    const call_record* kept = session->record;
    if (kept == nullptr || !kept->present) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    const record_text text{.kestrum_version = kestrum_version(),
                           .output = kept->output,
                           .output_length = kept->output_length,
                           .output_truncated = kept->output_truncated};
    // Counted first, then composed straight into the caller's buffer when it
    // has room for the line and its NUL.
    const size_t length = run_record_json_length(kept->record, text);
    if (length > static_cast<size_t>(INT32_MAX)) {
        return KESTRUM_ERROR_FAILED;
    }
    if (length < capacity) {
        if (compose_run_record(kept->record, text, buffer, capacity) != length) {
            buffer[0] = '\0';
            return KESTRUM_ERROR_FAILED;
        }
        buffer[length] = '\0';
    } else if (capacity > 0) {
        buffer[0] = '\0';
    }
    return static_cast<int>(length);
}
