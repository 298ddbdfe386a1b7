// kestrum_cancel and kestrum_last_message.
#include "lib/session.h"

extern "C" KESTRUM_API int kestrum_cancel(kestrum_session* session) {
    if (session == nullptr) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    // Lock-free, so a signal handler may call it: the running call reads it
    // at its next request boundary.
    static_assert(std::atomic<bool>::is_always_lock_free);
    session->cancel.store(true, std::memory_order_release);
    return KESTRUM_OK;
}

extern "C" KESTRUM_API const char* kestrum_last_message(kestrum_session* session) {
    if (session == nullptr) {
        return nullptr;
    }
    return session->last_failed ? session->last_message : "";
}
