// Sessions of the shared library and the scope every exported call runs in.
// A session owns its port object, so sessions share nothing but what the
// host shares (the engine's host record, behind its own lock): each session
// has a lock of its own, held by one call at a time, and different sessions
// run at the same time.
//
// Session records are made at open and kept for reuse after close (never
// freed while the library is loaded), so that a call on a closed session
// finds a record that says so instead of freed memory.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "common/text_copy.h"
#include "kestrum/kestrum.h"
#include "protocol/fw_identity.h"
#include "protocol/port_syntax.h"
#include "protocol/value_line.h"
#include "protocol/zeq_types.h"
#include "transport/transport_table.h"

struct call_record;
struct network_info;
struct run_record;

// The frame buffers and the value of a session's request in progress.
struct request_buffers {
    uint8_t request[ZEQ_FRAME_BUFFER_SIZE];
    uint8_t reply[ZEQ_FRAME_BUFFER_SIZE];
    uint8_t value[ZEQ_MAX_DATA_SIZE];
    char line[VALUE_LINE_CAPACITY];
};

// The lock of a session: a plain POSIX mutex, so that nothing of it can
// throw.
struct session_mutex {
    pthread_mutex_t handle = PTHREAD_MUTEX_INITIALIZER;
    void lock() { (void)pthread_mutex_lock(&handle); }
    void unlock() { (void)pthread_mutex_unlock(&handle); }
};

struct kestrum_session {
    // ---- Kept for the record's life -------------------------------------
    session_mutex lock;                 // held by the call that runs on the session
    std::atomic<unsigned long> running; // the thread of that call, or 0
    std::atomic<bool> cancel;           // kestrum_cancel(): the port's stop request
    kestrum_session* next;              // the next record of the pool

    // ---- Under the pool's lock: which port the record stands for --------
    bool reserved;            // an open is under way, or the session is open
    port_word_fields fields;  // the port, as its word names it (Ethernet: the chip's MAC once known)

    // ---- Under the session's lock ---------------------------------------
    bool in_use;         // open: calls may run
    char port_word[64];  // as opened, cut to fit
    uint32_t devIdx;     // bit 31 set: the session's own port, never a run's current one
    port_object* port;   // the session's own port, made at open
    bool debug;
    bool dry_run;
    kestrum_message_fn on_message;
    void* message_user;
    FILE* rif_log;  // the session's RIF log file, or null
    request_buffers* buffers;  // made at open
    network_info* network;     // made at the first discovery
    call_record* record;       // the run record of the last call (kestrum_report_json), made at open

    // While a capture runs: where its messages go and when it ends.
    kestrum_capture_fn capture_fn;
    void* capture_user;
    bool capturing;
    bool capture_stop;
    uint32_t captured;
    uint64_t captured_bytes;
    uint32_t capture_max;

    // The text of the last call (kestrum_last_message), and whether it failed.
    char last_message[KESTRUM_LAST_MESSAGE_SIZE];
    size_t last_length;
    bool last_failed;
};

// The sink of every call's text; `context` is its call_scope.
void library_console_sink(const char* text, size_t length, void* context);
// A sink that drops what it is given.
void discard_text(const char* text, size_t length, void* context);

// The scope of one exported call. On a session: the session's lock (waited
// for), the session marked as running a call on this thread, its cancel
// request cleared, its port's flags set and its text going to the message
// callback and to the session's last message. Without a session: text to
// `on_message` only. A call that records itself (record_as) ends its record
// in done(); a call refused before it records leaves the session without one.
// `status` is KESTRUM_OK, or KESTRUM_ERROR_THREAD when the call came from
// inside a callback of the same session, KESTRUM_ERROR_ARGUMENT for a null
// or closed session; the call must then return it at once.
class call_scope {
public:
    explicit call_scope(kestrum_session* session);
    call_scope(kestrum_message_fn on_message, void* message_user);
    ~call_scope();
    call_scope(const call_scope&) = delete;
    call_scope& operator=(const call_scope&) = delete;

    int status = KESTRUM_OK;
    kestrum_session* session = nullptr;  // set (and its lock held) when the call entered it
    // Where the call's own lines go: the message callback and the last message.
    console_out out{library_console_sink, this};

    // The session's port, or null when it is gone.
    [[nodiscard]] port_object* slot() const;
    // The session's cancel was asked for since the call started.
    [[nodiscard]] bool cancelled() const;
    // Starts the session's record of this call, as the tool's `command`
    // (its keyword: "ZEQGET", "BURN", ...); from here on the call's text
    // goes into it too. Returns the record to fill.
    run_record& record_as(const char* command);
    // Ends the call with `error`: the session's last message is kept when
    // it is not KESTRUM_OK, and the call's record ends with it. Returns `error`.
    [[nodiscard]] int done(int error);
    // Text for the message callback only (progress pieces): not kept.
    void pass_on(const char* text, size_t length) const;

private:
    kestrum_message_fn on_message_ = nullptr;
    void* message_user_ = nullptr;
    call_record* recording_ = nullptr;  // the record this call fills, once record_as began it
    friend void library_console_sink(const char* text, size_t length, void* context);
};

// The session's lock for a look at what the last call left, which is no call
// itself: nothing of the session changes. `status` as call_scope's.
class session_hold {
public:
    explicit session_hold(kestrum_session& session);
    ~session_hold();
    session_hold(const session_hold&) = delete;
    session_hold& operator=(const session_hold&) = delete;

    int status = KESTRUM_OK;

private:
    kestrum_session* held_ = nullptr;
};

// ---- The pool of session records -------------------------------------------

// What an open asks of the pool for a port.
enum pool_claim_outcome {
    POOL_CLAIMED,        // the record is the caller's
    POOL_NO_MEMORY,      // no record could be made
    POOL_ALREADY_OPEN,   // a session of this program has that port
    POOL_OTHER_ADAPTER,  // an I2C session has another adapter open
};

struct pool_claim {
    pool_claim_outcome outcome;
    kestrum_session* session;        // POOL_CLAIMED
    uint32_t other_adapter;          // POOL_OTHER_ADAPTER: the adapter open
    char other_word[64];             // and the word of its session
};

// Reserves a record for the port `fields` name, unless a session of this
// program has the same port (for Ethernet: the same interface and chip MAC)
// or, for I2C, another adapter is open.
[[nodiscard]] pool_claim claim_session(const port_word_fields& fields);
// An Ethernet session opened without a MAC learnt its chip's: false (and the
// record keeps the word's) when another session has that chip already.
[[nodiscard]] bool settle_session_mac(kestrum_session& session, const uint8_t (&mac)[6]);
// Gives the record back to the pool.
void release_session(kestrum_session& session);

// ---- Helpers of the calls --------------------------------------------------

// The error of a leaf request's result code: OK; ARGUMENT (-14); for -15,
// CANCELLED when the session's cancel stopped it, TIMEOUT when the last
// exchange timed out, TRANSPORT otherwise; TRANSPORT (-16); ZEQ otherwise.
[[nodiscard]] int error_of_result(int32_t result, const call_scope& scope);

// The decoded identity as the library's header gives it.
void fill_identity(const fw_identity& decoded, kestrum_fw_identity& identity);

// The engine's dest_address for an optional destination (null: the default).
[[nodiscard]] dest_address engine_dest(const kestrum_dest* dest);

// Copies text into a fixed field, cut to fit and NUL-terminated.
inline void copy_text(char* field, size_t capacity, const char* text) {
    copy_cut_text(field, capacity, text);
}
template <size_t N>
void copy_text(char (&field)[N], const char* text) {
    copy_cut_text(field, N, text);
}
