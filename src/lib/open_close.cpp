// kestrum_open and kestrum_close: a session takes a transport slot of its
// own, addressed explicitly, so that several may be open at once and none is
// the engine's default transport.
#include <new>

#include "common/console.h"
#include "protocol/port_syntax.h"
#include "lib/session.h"
#include "transport/port_name.h"
#include "transport/rif_log_records.h"
#include "transport/transport_media.h"

namespace {

constexpr uint32_t MAX_TIMEOUT_MS = 60000;  // as /timeout takes it

// The log hook of every session: the RIF log file (as MONITOR writes it) and
// the running capture.
int session_log_hook(uint64_t arrival_us, const uint8_t* message, size_t length, void* context);

kestrum_session* free_session() {
    kestrum_session* table = session_table();
    for (size_t i = 0; i < SESSION_COUNT; ++i) {
        if (!table[i].in_use) {
            return &table[i];
        }
    }
    return nullptr;
}

// The open session whose I2C port is on another adapter than `adapter`, or
// null. One adapter is open at a time and every I2C port goes through it,
// whatever adapter its word names.
const kestrum_session* session_on_other_adapter(uint32_t adapter) {
    const kestrum_session* table = session_table();
    for (size_t i = 0; i < SESSION_COUNT; ++i) {
        const port_object* slot = table[i].in_use && table[i].port != nullptr && table[i].port->in_use != 0
                                      ? table[i].port
                                      : nullptr;
        if (slot != nullptr && devidx_type(slot->devIdx) == TRANSPORT_I2C && slot->port_number != adapter) {
            return &table[i];
        }
    }
    return nullptr;
}

}  // namespace

// Defined with the capture: hands a log message to the running capture.
void capture_message(kestrum_session& session, uint64_t arrival_us, const uint8_t* message, size_t length);

namespace {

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
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    if (port_word == nullptr || given.timeout_ms > MAX_TIMEOUT_MS) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    // A word the command line takes, naming one port: automatic detection
    // (ua, ia, ea) names none. A well-formed word no transport opens (u300)
    // is refused with the transport's message.
    port_word_fields read{};
    port_name_fields fields{};
    if (read_port_word_fields(port_word, read) == PORT_WORD_MALFORMED || read.automatic != 0 ||
        parse_port_name(port_word, fields) != 0) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    kestrum_session* opened = free_session();
    if (opened == nullptr) {
        out_printf(scope.out, "No more transport slots available\n");
        return KESTRUM_ERROR_SESSIONS;
    }
    if (fields.transport == TRANSPORT_I2C) {
        if (const kestrum_session* other = session_on_other_adapter(fields.adapter); other != nullptr) {
            out_printf(scope.out, "Cannot open port '%s': I2C sessions share one adapter, and adapter %u is open (port '%s')\n",
                           port_word, other->port->port_number, other->port_word);
            return KESTRUM_ERROR_NOT_OPEN;
        }
    }
    const uint32_t devIdx = port_name_devidx(fields) | DEVIDX_EXPLICIT;
    // The port opens before the session's flags apply, as on the command line.
    // A port that does not open always says why (the line /debug adds to the
    // tool's), so that a program learns the reason without a debug session.
    for (size_t i = 0; i < SESSION_COUNT; ++i) {
        const kestrum_session& other = session_table()[i];
        if (other.in_use && other.devIdx == devIdx) {
            out_printf(scope.out, "Cannot allocate transport devIdx 0x%08x because it is already allocated\n", devIdx);
            return KESTRUM_ERROR_NOT_OPEN;
        }
    }
    auto* port = new (std::nothrow) port_object{};
    if (port == nullptr) {
        return KESTRUM_ERROR_SESSIONS;
    }
    init_port(*port,
              port_flags{.debug = false, .dry_run = false, .open_diagnostics = true, .timeout_ms = given.timeout_ms},
              scope.out);
    if (open_port(*port, port_word, given.bitrate, devIdx) != 0) {
        delete port;
        return KESTRUM_ERROR_NOT_OPEN;
    }
    port->flags.open_diagnostics = false;
    *opened = kestrum_session{};
    opened->in_use = true;
    opened->owner = std::this_thread::get_id();
    copy_text(opened->port_word, port_word);
    opened->devIdx = devIdx;
    opened->port = port;
    opened->debug = given.debug != 0;
    opened->dry_run = given.dry_run != 0;
    opened->on_message = given.on_message;
    opened->message_user = given.message_user;
    if (given.rif_log_file != nullptr) {
        // A file that cannot be created is reported; the session goes on without it.
        opened->rif_log = open_rif_log_file(port->out, given.rif_log_file);
    }
    port->rif_log_file = opened->rif_log;
    if (port->medium != nullptr && port->medium->set_log_hook != nullptr) {
        port->medium->set_log_hook(*port, session_log_hook, opened);
    }
    *session = opened;
    return KESTRUM_OK;
}

extern "C" KESTRUM_API int kestrum_close(kestrum_session* session) {
    if (session == nullptr) {
        return KESTRUM_OK;
    }
    call_scope scope(session);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    int status = KESTRUM_OK;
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
    if (session->rif_log != nullptr) {
        fclose(session->rif_log);
    }
    *session = kestrum_session{};
    return status;
}
