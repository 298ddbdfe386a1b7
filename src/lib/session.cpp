#include "lib/session.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "common/console.h"
#include "lib/call_record.h"
#include "protocol/result_codes.h"

namespace {

// Every session record made, open or free, linked through `next`. Its lock
// is taken by open and close only, never by a request.
struct session_pool {
    pthread_mutex_t lock;
    kestrum_session* first;
};
constinit session_pool g_pool{.lock = PTHREAD_MUTEX_INITIALIZER, .first = nullptr};

struct pool_scope {
    pool_scope() { (void)pthread_mutex_lock(&g_pool.lock); }
    ~pool_scope() { (void)pthread_mutex_unlock(&g_pool.lock); }
    pool_scope(const pool_scope&) = delete;
    pool_scope& operator=(const pool_scope&) = delete;
};

unsigned long this_thread() {
    return static_cast<unsigned long>(pthread_self());
}

bool same_mac(const uint8_t* a, const uint8_t* b) {
    return memcmp(a, b, 6) == 0;
}

// Two port words that reach one device: the same medium, adapter and
// address, and on Ethernet the same chip MAC (a word without one names the
// chip its beacon gives, known once it is open).
bool same_port(const port_word_fields& a, const port_word_fields& b) {
    if (a.transport != b.transport || a.adapter != b.adapter || a.address != b.address) {
        return false;
    }
    return a.transport != TRANSPORT_ETHERNET || same_mac(a.dest_mac, b.dest_mac);
}

// Keeps the text of the call in the session's last message: the last whole
// lines that fit (the end of a line longer than all of it).
void keep_text(kestrum_session& session, const char* text, size_t length) {
    constexpr size_t ROOM = KESTRUM_LAST_MESSAGE_SIZE - 1;
    char* kept = session.last_message;
    if (length >= ROOM) {
        memcpy(kept, text + (length - ROOM), ROOM);
        session.last_length = ROOM;
        // The first line is cut at its start: it goes when a whole one follows.
        const char* end = static_cast<const char*>(memchr(kept, '\n', ROOM - 1));
        if (end != nullptr) {
            const size_t drop = static_cast<size_t>(end - kept) + 1;
            memmove(kept, kept + drop, ROOM - drop);
            session.last_length = ROOM - drop;
        }
    } else {
        if (session.last_length + length > ROOM) {
            // Whole lines go from the front until the new text fits.
            const size_t excess = session.last_length + length - ROOM;
            const char* cut =
                static_cast<const char*>(memchr(kept + excess - 1, '\n', session.last_length - (excess - 1)));
            const size_t drop = cut != nullptr ? static_cast<size_t>(cut - kept) + 1 : session.last_length;
            memmove(kept, kept + drop, session.last_length - drop);
            session.last_length -= drop;
        }
        memcpy(kept + session.last_length, text, length);
        session.last_length += length;
    }
    kept[session.last_length] = '\0';
}

}  // namespace

void discard_text(const char* /*text*/, size_t /*length*/, void* /*context*/) {}

void library_console_sink(const char* text, size_t length, void* context) {
    call_scope& scope = *static_cast<call_scope*>(context);
    if (scope.session != nullptr) {
        keep_text(*scope.session, text, length);
    }
    if (scope.recording_ != nullptr) {
        keep_call_output(*scope.recording_, text, length);
    }
    if (scope.on_message_ != nullptr) {
        scope.on_message_(text, length, scope.message_user_);
    }
}

call_scope::call_scope(kestrum_session* session) {
    if (session == nullptr) {
        status = KESTRUM_ERROR_ARGUMENT;
        return;
    }
    // Only this thread can have set it to itself: a call from inside one of
    // the session's callbacks would wait for itself.
    if (session->running.load(std::memory_order_relaxed) == this_thread()) {
        status = KESTRUM_ERROR_THREAD;
        return;
    }
    session->lock.lock();
    if (!session->in_use) {
        status = KESTRUM_ERROR_ARGUMENT;
        session->lock.unlock();
        return;
    }
    session->running.store(this_thread(), std::memory_order_relaxed);
    // A cancel that came while no call ran cancels nothing.
    session->cancel.store(false, std::memory_order_release);
    session->last_length = 0;
    session->last_message[0] = '\0';
    session->last_failed = false;
    if (session->record != nullptr) {
        session->record->present = false;
    }
    this->session = session;
    on_message_ = session->on_message;
    message_user_ = session->message_user;
    if (session->port != nullptr) {
        session->port->flags.debug = session->debug;
        session->port->flags.dry_run = session->dry_run;
        session->port->out = out;
    }
}

call_scope::call_scope(kestrum_message_fn on_message, void* message_user) {
    on_message_ = on_message;
    message_user_ = message_user;
}

call_scope::~call_scope() {
    if (session != nullptr) {
        if (session->port != nullptr) {
            // Between calls the port has nothing to say: its text goes nowhere.
            session->port->out = console_out{discard_text, nullptr};
        }
        if (!session->last_failed) {
            session->last_length = 0;
            session->last_message[0] = '\0';
        }
        session->running.store(0, std::memory_order_relaxed);
        session->lock.unlock();
    }
}

port_object* call_scope::slot() const {
    return session != nullptr && session->port != nullptr && session->port->in_use != 0 ? session->port : nullptr;
}

bool call_scope::cancelled() const {
    return session != nullptr && session->cancel.load(std::memory_order_acquire);
}

run_record& call_scope::record_as(const char* command) {
    recording_ = session->record;
    begin_call_record(*recording_, command);
    return recording_->record;
}

int call_scope::done(int error) {
    if (session != nullptr) {
        session->last_failed = error != KESTRUM_OK;
    }
    if (recording_ != nullptr) {
        end_call_record(*recording_, error);
        recording_ = nullptr;
    }
    return error;
}

void call_scope::pass_on(const char* text, size_t length) const {
    if (recording_ != nullptr) {
        keep_call_output(*recording_, text, length);
    }
    if (on_message_ != nullptr) {
        on_message_(text, length, message_user_);
    }
}

session_hold::session_hold(kestrum_session& session) {
    if (session.running.load(std::memory_order_relaxed) == this_thread()) {
        status = KESTRUM_ERROR_THREAD;
        return;
    }
    session.lock.lock();
    if (!session.in_use) {
        status = KESTRUM_ERROR_ARGUMENT;
        session.lock.unlock();
        return;
    }
    held_ = &session;
}

session_hold::~session_hold() {
    if (held_ != nullptr) {
        held_->lock.unlock();
    }
}

pool_claim claim_session(const port_word_fields& fields) {
    pool_claim claim{};
    const pool_scope held;
    kestrum_session* free_record = nullptr;
    for (kestrum_session* record = g_pool.first; record != nullptr; record = record->next) {
        if (!record->reserved) {
            if (free_record == nullptr) {
                free_record = record;
            }
            continue;
        }
        if (same_port(record->fields, fields)) {
            claim.outcome = POOL_ALREADY_OPEN;
            return claim;
        }
        // One adapter is open at a time and every I2C port goes through it,
        // whatever adapter its word names.
        if (fields.transport == TRANSPORT_I2C && record->fields.transport == TRANSPORT_I2C &&
            record->fields.adapter != fields.adapter) {
            claim.outcome = POOL_OTHER_ADAPTER;
            claim.other_adapter = record->fields.adapter;
            copy_text(claim.other_word, record->port_word);
            return claim;
        }
    }
    if (free_record == nullptr) {
        free_record = new (std::nothrow) kestrum_session{};
        if (free_record == nullptr) {
            claim.outcome = POOL_NO_MEMORY;
            return claim;
        }
        free_record->next = g_pool.first;
        g_pool.first = free_record;
    }
    free_record->reserved = true;
    free_record->fields = fields;
    claim.outcome = POOL_CLAIMED;
    claim.session = free_record;
    return claim;
}

bool settle_session_mac(kestrum_session& session, const uint8_t (&mac)[6]) {
    const pool_scope held;
    port_word_fields settled = session.fields;
    memcpy(settled.dest_mac, mac, sizeof settled.dest_mac);
    for (const kestrum_session* record = g_pool.first; record != nullptr; record = record->next) {
        if (record != &session && record->reserved && same_port(record->fields, settled)) {
            return false;
        }
    }
    session.fields = settled;
    return true;
}

void release_session(kestrum_session& session) {
    const pool_scope held;
    session.reserved = false;
    session.fields = port_word_fields{};
}

int error_of_result(int32_t result, const call_scope& scope) {
    switch (result) {
        case ZEQ_RESULT_OK:
            return KESTRUM_OK;
        case ZEQ_RESULT_SERIALIZATION_ERROR:
            return KESTRUM_ERROR_ARGUMENT;
        case ZEQ_RESULT_EXCHANGE_ERROR: {
            if (scope.cancelled()) {
                return KESTRUM_ERROR_CANCELLED;
            }
            const port_object* own = scope.slot();
            return own != nullptr && own->timed_out != 0 ? KESTRUM_ERROR_TIMEOUT : KESTRUM_ERROR_TRANSPORT;
        }
        case ZEQ_RESULT_PARSE_ERROR:
            return KESTRUM_ERROR_TRANSPORT;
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

