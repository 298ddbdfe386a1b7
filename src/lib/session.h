// Sessions of the shared library: one open transport slot each, and the
// scope every exported call runs in. The engine keeps process-wide state (the
// transport table, the flags, the console, its frame buffers), so every call
// holds one library lock, points the console at the session's message
// callback and sets the session's flags for its duration.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "kestrum/kestrum.h"
#include "transport/transport_table.h"

// How one call's last exchange went, for telling failures apart.
struct call_outcome {
    bool timeout_seen;        // the session's last exchange waited out its time-out
};

struct kestrum_session {
    bool in_use;
    std::thread::id owner;
    char port_word[64];  // as opened, cut to fit
    uint32_t devIdx;  // bit 31 set: the session's own port, never a run's current one
    port_object* port;  // the session's own port, made at open
    bool debug;
    bool dry_run;
    kestrum_message_fn on_message;
    void* message_user;
    FILE* rif_log;  // the session's RIF log file, or null

    // While a capture runs: where its messages go and when it ends.
    kestrum_capture_fn capture_fn;
    void* capture_user;
    bool capturing;
    bool capture_stop;
    uint32_t captured;
    uint32_t capture_max;
};

// The session table: one record per transport slot.
constexpr size_t SESSION_COUNT = TRANSPORT_SLOT_COUNT;

// The sink of every call's text; `context` is its call_scope.
void library_console_sink(const char* text, size_t length, void* context);
// A sink that drops what it is given.
void discard_text(const char* text, size_t length, void* context);

// The scope of one exported call: the library lock, where the call's text
// goes (the session's port prints there too) and the flags of its session
// (or of no session: text to `on_message`).
// `status` is KESTRUM_OK, or KESTRUM_ERROR_THREAD when the call came from a
// thread other than the session's or from inside one of the library's
// callbacks, KESTRUM_ERROR_ARGUMENT for a null or closed session; the call
// must then return it at once.
class call_scope {
public:
    explicit call_scope(kestrum_session* session);
    call_scope(kestrum_message_fn on_message, void* message_user);
    ~call_scope();
    call_scope(const call_scope&) = delete;
    call_scope& operator=(const call_scope&) = delete;

    int status = KESTRUM_OK;
    call_outcome outcome{};
    kestrum_session* session = nullptr;
    // Where the call's own lines go: the message callback.
    console_out out{library_console_sink, this};

    // The session's transport slot, or null when it is gone.
    [[nodiscard]] port_object* slot() const;
    // What the engine said, with the time-out of the session's last exchange;
    // read once the engine has returned.
    [[nodiscard]] const call_outcome& ended();

private:
    void enter(kestrum_message_fn on_message, void* message_user);
    std::unique_lock<std::mutex> lock_;
    bool entered_ = false;
    kestrum_message_fn on_message_ = nullptr;
    void* message_user_ = nullptr;
    friend void library_console_sink(const char* text, size_t length, void* context);
};

// The library's table of sessions (guarded by the library lock).
[[nodiscard]] kestrum_session* session_table();

// The error of a leaf request's result code: OK, ARGUMENT (-14), TIMEOUT or
// TRANSPORT (-15, told apart by whether the last exchange timed out), ZEQ otherwise.
[[nodiscard]] int error_of_result(int32_t result, const call_outcome& outcome);

// The engine's dest_address for an optional destination (null: the default).
[[nodiscard]] dest_address engine_dest(const kestrum_dest* dest);

// Copies text into a fixed field, cut to fit and NUL-terminated.
void copy_text(char* field, size_t capacity, const char* text);
template <size_t N>
void copy_text(char (&field)[N], const char* text) {
    copy_text(field, N, text);
}
