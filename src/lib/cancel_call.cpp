// kestrum_cancel and kestrum_last_message.
#include "lib/session.h"

extern "C" KESTRUM_API int kestrum_cancel(kestrum_session* session) {
    if (session == nullptr) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    return KESTRUM_OK;
}

extern "C" KESTRUM_API const char* kestrum_last_message(kestrum_session* session) {
    return session != nullptr ? "" : nullptr;
}
