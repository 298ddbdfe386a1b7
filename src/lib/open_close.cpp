// kestrum_open and kestrum_close: a session takes a record of the pool and
// a port object of its own, addressed explicitly, so that any number may be
// open at once and none is the engine's default transport.
#include <cstring>
#include <new>

#include "common/console.h"
#include "lib/call_record.h"
#include "lib/session.h"
#include "protocol/port_syntax.h"
#include "requests/network_info.h"
#include "transport/ethernet.h"
#include "transport/port_name.h"
#include "transport/rif_log_records.h"
#include "transport/transport_media.h"

// Defined with the capture: hands a log message to the running capture.
void capture_message(kestrum_session& session, uint64_t arrival_us, const uint8_t* message, size_t length);

namespace {

constexpr uint32_t MAX_TIMEOUT_MS = 60000;  // as /timeout takes it

// The log hook of every session: the RIF log file (as MONITOR writes it) and
// the running capture.
int session_log_hook(uint64_t arrival_us, const uint8_t* message, size_t length, void* context) {
    kestrum_session& session = *static_cast<kestrum_session*>(context);
    int status = 0;
    if (session.rif_log != nullptr && session.port != nullptr) {
        status = log_file_writer(arrival_us, message, length, session.port);
    }
    if (session.capturing) {
        capture_message(session, arrival_us, message, length);
    }
    return status;
}

// What an open makes besides the session record: the port, the request
// buffers and the record of the calls.
struct session_parts {
    port_object* port = nullptr;
    request_buffers* buffers = nullptr;
    call_record* record = nullptr;
    ~session_parts() {
        delete port;
        delete buffers;
        free_call_record(record);
    }
};

// The port's chip MAC, once an Ethernet port without one in its word has
// learnt it from the beacon (or sends to broadcast).
void resolved_mac(port_object& port, uint8_t (&mac)[6]) {
    memcpy(mac, ethernet_state(port).dest_mac, sizeof mac);
}

}  // namespace

extern "C" KESTRUM_API int kestrum_open(const char* port_word, const kestrum_options* options,
                                        kestrum_session** session) {
    if (session == nullptr) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    *session = nullptr;
    const kestrum_options defaults{};
    const kestrum_options& given = options != nullptr ? *options : defaults;
    call_scope scope(given.on_message, given.message_user);
    if (port_word == nullptr || given.timeout_ms > MAX_TIMEOUT_MS) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    // A word the command line takes, naming one port: automatic detection
    // (ua, ia, ea) names none. A well-formed word no transport opens (u300)
    // is refused with the transport's message.
    port_word_fields read{};
    port_name_fields fields{};
    if (read_port_word_fields(port_word, read) == PORT_WORD_MALFORMED || read.automatic != 0 ||
        parse_port_name(scope.out, port_word, fields) != 0) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    const pool_claim claim = claim_session(fields);
    switch (claim.outcome) {
        case POOL_CLAIMED:
            break;
        case POOL_NO_MEMORY:
            out_printf(scope.out, "No memory for a new session\n");
            return KESTRUM_ERROR_SESSIONS;
        case POOL_ALREADY_OPEN:
            out_printf(scope.out, "Port '%s' is already open in this program\n", port_word);
            return KESTRUM_ERROR_NOT_OPEN;
        case POOL_OTHER_ADAPTER:
            out_printf(scope.out,
                       "Cannot open port '%s': I2C sessions share one adapter, and adapter %u is open (port '%s')\n",
                       port_word, claim.other_adapter, claim.other_word);
            return KESTRUM_ERROR_NOT_OPEN;
    }
    kestrum_session& opened = *claim.session;
    session_parts parts;
    parts.port = new (std::nothrow) port_object{};
    parts.buffers = new (std::nothrow) request_buffers;
    if (parts.port == nullptr || parts.buffers == nullptr) {
        release_session(opened);
        out_printf(scope.out, "No memory for a new session\n");
        return KESTRUM_ERROR_SESSIONS;
    }
    port_object& port = *parts.port;
    const uint32_t devIdx = port_name_devidx(fields) | DEVIDX_EXPLICIT;
    // The port opens before the session's flags apply, as on the command line.
    // A port that does not open always says why (the line /debug adds to the
    // tool's), so that a program learns the reason without a debug session.
    init_port(port,
              port_flags{.debug = false, .dry_run = false, .open_diagnostics = true, .timeout_ms = given.timeout_ms},
              scope.out);
    port.stop = &opened.cancel;
    if (open_port(port, port_word, given.bitrate, devIdx) != 0) {
        release_session(opened);
        return KESTRUM_ERROR_NOT_OPEN;
    }
    port.flags.open_diagnostics = false;
    parts.record = make_call_record(port_word, port);
    if (parts.record == nullptr) {
        (void)close_port(port);
        release_session(opened);
        out_printf(scope.out, "No memory for a new session\n");
        return KESTRUM_ERROR_SESSIONS;
    }
    if (fields.transport == TRANSPORT_ETHERNET && fields.dest_mac_given == 0) {
        uint8_t mac[6];
        resolved_mac(port, mac);
        if (!settle_session_mac(opened, mac)) {
            out_printf(scope.out, "Port '%s' is already open in this program\n", port_word);
            (void)close_port(port);
            release_session(opened);
            return KESTRUM_ERROR_NOT_OPEN;
        }
    }
    // The record may have served a closed session: it is made afresh under
    // its own lock, which a late call on that closed session may be waiting for.
    opened.lock.lock();
    opened.cancel.store(false, std::memory_order_relaxed);
    opened.in_use = true;
    copy_text(opened.port_word, port_word);
    opened.devIdx = devIdx;
    opened.port = parts.port;
    opened.buffers = parts.buffers;
    opened.record = parts.record;
    parts.port = nullptr;
    parts.buffers = nullptr;
    parts.record = nullptr;
    opened.network = nullptr;
    opened.debug = given.debug != 0;
    opened.dry_run = given.dry_run != 0;
    opened.on_message = given.on_message;
    opened.message_user = given.message_user;
    opened.rif_log = nullptr;
    opened.capture_fn = nullptr;
    opened.capture_user = nullptr;
    opened.capturing = false;
    opened.capture_stop = false;
    opened.captured = 0;
    opened.captured_bytes = 0;
    opened.capture_max = 0;
    opened.last_length = 0;
    opened.last_message[0] = '\0';
    opened.last_failed = false;
    if (given.rif_log_file != nullptr) {
        // A file that cannot be created is reported; the session goes on without it.
        opened.rif_log = open_rif_log_file(port.out, given.rif_log_file);
    }
    port.rif_log_file = opened.rif_log;
    if (port.medium != nullptr && port.medium->set_log_hook != nullptr) {
        port.medium->set_log_hook(port, session_log_hook, &opened);
    }
    port.out = console_out{discard_text, nullptr};
    opened.lock.unlock();
    *session = &opened;
    return KESTRUM_OK;
}

extern "C" KESTRUM_API int kestrum_close(kestrum_session* session) {
    if (session == nullptr) {
        return KESTRUM_OK;
    }
    int status = KESTRUM_OK;
    {
        call_scope scope(session);
        if (scope.status != KESTRUM_OK) {
            return scope.status;
        }
        if (port_object* slot = scope.slot(); slot != nullptr) {
            // The port was opened for real, also for a dry run: it is closed for real.
            slot->flags.debug = false;
            slot->flags.dry_run = false;
            if (close_port(*slot) != 0) {
                // The session ends all the same: its port is given back.
                status = KESTRUM_ERROR_TRANSPORT;
            }
        }
        delete session->port;
        session->port = nullptr;
        delete session->buffers;
        session->buffers = nullptr;
        delete session->network;
        session->network = nullptr;
        free_call_record(session->record);
        session->record = nullptr;
        if (session->rif_log != nullptr) {
            fclose(session->rif_log);
            session->rif_log = nullptr;
        }
        session->in_use = false;
    }
    release_session(*session);
    return status;
}
