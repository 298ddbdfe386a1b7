#include "lib/session.h"

#include <cerrno>
#include <cstring>

#include "common/console.h"
#include "protocol/result_codes.h"

namespace {

std::mutex g_library_lock;
kestrum_session g_sessions[SESSION_COUNT];
thread_local bool t_in_call = false;

}  // namespace

void discard_text(const char* /*text*/, size_t /*length*/, void* /*context*/) {}

void library_console_sink(const char* text, size_t length, void* context) {
    call_scope& scope = *static_cast<call_scope*>(context);
    if (scope.on_message_ != nullptr) {
        scope.on_message_(text, length, scope.message_user_);
    }
}

call_scope::call_scope(kestrum_session* session) {
    if (session == nullptr) {
        status = KESTRUM_ERROR_ARGUMENT;
        return;
    }
    // A closed session (its owner cleared too) is not another thread's.
    if (!session->in_use) {
        status = KESTRUM_ERROR_ARGUMENT;
        return;
    }
    if (t_in_call || session->owner != std::this_thread::get_id()) {
        status = KESTRUM_ERROR_THREAD;
        return;
    }
    enter(session->on_message, session->message_user);
    if (!session->in_use) {
        status = KESTRUM_ERROR_ARGUMENT;
        return;
    }
    this->session = session;
    if (session->port != nullptr) {
        session->port->flags.debug = session->debug;
        session->port->flags.dry_run = session->dry_run;
        session->port->out = out;
    }
}

call_scope::call_scope(kestrum_message_fn on_message, void* message_user) {
    if (t_in_call) {
        status = KESTRUM_ERROR_THREAD;
        return;
    }
    enter(on_message, message_user);
}

void call_scope::enter(kestrum_message_fn on_message, void* message_user) {
    lock_ = std::unique_lock<std::mutex>(g_library_lock);
    entered_ = true;
    t_in_call = true;
    on_message_ = on_message;
    message_user_ = message_user;

}

call_scope::~call_scope() {
    if (!entered_) {
        return;
    }
    if (session != nullptr && session->port != nullptr) {
        // Between calls the port has nothing to say: its text goes nowhere.
        session->port->out = console_out{discard_text, nullptr};
    }
    t_in_call = false;
}

port_object* call_scope::slot() const {
    return session != nullptr && session->port != nullptr && session->port->in_use != 0 ? session->port : nullptr;
}

const call_outcome& call_scope::ended() {
    const port_object* own = slot();
    outcome.timeout_seen = own != nullptr && own->timed_out != 0;
    return outcome;
}

kestrum_session* session_table() {
    return g_sessions;
}

int error_of_result(int32_t result, const call_outcome& outcome) {
    switch (result) {
        case ZEQ_RESULT_OK:
            return KESTRUM_OK;
        case ZEQ_RESULT_SERIALIZATION_ERROR:
            return KESTRUM_ERROR_ARGUMENT;
        case ZEQ_RESULT_EXCHANGE_ERROR:
            return outcome.timeout_seen ? KESTRUM_ERROR_TIMEOUT : KESTRUM_ERROR_TRANSPORT;
        default:
            return KESTRUM_ERROR_ZEQ;
    }
}

dest_address engine_dest(const kestrum_dest* dest) {
    if (dest == nullptr) {
        return default_dest_address();
    }
    dest_address address{};
    memcpy(address.mac, dest->mac, sizeof address.mac);
    memcpy(address.tpg, dest->tpg, sizeof address.tpg);
    address.subsystem_id = dest->subsystem_id;
    return address;
}

void copy_text(char* field, size_t capacity, const char* text) {
    if (capacity == 0) {
        return;
    }
    size_t n = text != nullptr ? strnlen(text, capacity - 1) : 0;
    if (n > 0) {
        memcpy(field, text, n);
    }
    field[n] = '\0';
}
