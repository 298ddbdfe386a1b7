// The texts of the library: result codes, errors, version.
#include <cstdio>

#include "lib/session.h"
#include "protocol/result_codes.h"

#ifndef KESTRUM_VERSION_TEXT
#error "KESTRUM_VERSION_TEXT is set by the build"
#endif

extern "C" KESTRUM_API const char* kestrum_result_name(int32_t code) {
    return result_code_name(code);
}

extern "C" KESTRUM_API const char* kestrum_result_text(int32_t code) {
    // One buffer per thread: the returned text holds until the same thread calls again. The code
    // prints as unsigned hex, so -14 starts with FFFFFFF2.
    thread_local char text[128];
    (void)snprintf(text, sizeof text, "%08X (%s)", static_cast<uint32_t>(code), result_code_name(code));
    return text;
}

extern "C" KESTRUM_API const char* kestrum_error_name(int error) {
    static const char* const NAMES[] = {
        "KESTRUM_OK",           "KESTRUM_ERROR_ARGUMENT", "KESTRUM_ERROR_NOT_OPEN", "KESTRUM_ERROR_TRANSPORT",
        "KESTRUM_ERROR_TIMEOUT", "KESTRUM_ERROR_ZEQ",     "KESTRUM_ERROR_SESSIONS", "KESTRUM_ERROR_FAILED",
        "KESTRUM_ERROR_VERIFY", "KESTRUM_ERROR_THREAD",   "KESTRUM_ERROR_UNSUPPORTED", "KESTRUM_ERROR_CANCELLED",
    };
    constexpr int COUNT = static_cast<int>(sizeof NAMES / sizeof NAMES[0]);
    return error <= 0 && -error < COUNT ? NAMES[-error] : "unknown error";
}

extern "C" KESTRUM_API const char* kestrum_version(void) {
    return KESTRUM_VERSION_TEXT;
}
