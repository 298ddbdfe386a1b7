// kestrum_get, kestrum_set and kestrum_identity: the leaf requests of the
// engine on the session's own slot, with the lines ZEQGET, ZEQGETP and
// ZEQSET print.
#include <cstring>

#include "common/console.h"
#include "lib/session.h"
#include "report/run_record.h"
#include "protocol/fw_identity.h"
#include "protocol/result_codes.h"
#include "protocol/value_line.h"
#include "requests/leaf_requests.h"

namespace {

static_assert(KESTRUM_MAX_DATA == ZEQ_MAX_DATA_SIZE, "the header's limit is the engine's");

// The result line (not in a dry run, as on the command line) and, on
// success, the value line. A request that the session's cancel kept from
// being sent has no result to show.
void print_outcome(const call_scope& scope, int32_t result, const uint8_t* value, size_t count) {
    const kestrum_session& session = *scope.session;
    if (result == ZEQ_RESULT_EXCHANGE_ERROR && scope.cancelled()) {
        return;
    }
    if (!session.dry_run) {
        print_result_code(session.port->out, result);
    }
    if (result == ZEQ_RESULT_OK) {
        request_buffers& buffers = *session.buffers;
        out_write(session.port->out, buffers.line, format_value_line(value, count, buffers.line, sizeof buffers.line));
    }
}

// A get of `size` bytes, or a get with parameters; the value in the session's buffers.
int32_t issue_get(kestrum_session& session, const dest_address& dest, uint32_t leaf, uint32_t size,
                  const uint8_t* params, size_t params_len, size_t& count) {
    count = 0;
    request_buffers& buffers = *session.buffers;
    if (params == nullptr) {
        uint16_t length = 0;
        const int32_t result = leaf_get(*session.port, dest, leaf, size, buffers.value, sizeof buffers.value, length);
        count = length < size ? length : size;
        return result;
    }
    int32_t length = 0;
    const int32_t result = leaf_get_params(*session.port, dest, leaf, size, static_cast<uint32_t>(params_len),
                                           params, length, buffers.value, sizeof buffers.value);
    count = length > 0 ? static_cast<size_t>(length) : 0;
    return result;
}

// The leaf part of the call's record as the tool records the same request
// and, when it failed, why: a request the session's cancel stopped was
// cancelled.
void record_leaf_call(const call_scope& scope, run_record& record, bool get, uint32_t leaf, uint32_t size,
                      int32_t result, const uint8_t* value, size_t count) {
    if (result == ZEQ_RESULT_EXCHANGE_ERROR && scope.cancelled()) {
        record_failure(record.error, RECORD_STAGE_CANCELLED);
    }
    const port_object* own = scope.slot();
    record_leaf_outcome(record.leaf, record.chip, record.error, get, leaf, size, result, value, count,
                        own != nullptr && own->timed_out != 0);
}

}  // namespace

void fill_identity(const fw_identity& decoded, kestrum_fw_identity& identity) {
    static const char* const SIDE_NAMES[] = {"TX", "RX", "NONE"};
    memcpy(identity.raw, decoded.raw, sizeof identity.raw);
    identity.family = decoded.family;
    identity.side = decoded.side;
    identity.major = decoded.major;
    identity.minor = decoded.minor;
    identity.build = decoded.build;
    identity.wait_state = decoded.wait_state;
    char line[sizeof identity.text + 2];
    size_t length = format_fw_identity(decoded, line, sizeof line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
        line[--length] = '\0';
    }
    copy_text(identity.text, line);
    copy_text(identity.family_name, chip_family_short_name(decoded.family));
    copy_text(identity.side_name,
              decoded.side >= 0 && decoded.side < ZEQ_CHIP_SIDE_COUNT ? SIDE_NAMES[decoded.side] : "");
}

namespace {

}  // namespace

// Fills a library identity record from a decoded identity (also used by discovery).
void library_identity(const fw_identity& decoded, kestrum_fw_identity& identity) {
    // fill_identity has internal linkage, so other source files reach it through this function.
    fill_identity(decoded, identity);
}

extern "C" KESTRUM_API int kestrum_get(kestrum_session* session, const kestrum_dest* dest, uint32_t leaf,
                                       uint32_t size, const uint8_t* params, size_t params_len, uint8_t* out,
                                       size_t capacity, size_t* out_len, int32_t* result_code) {
    call_scope scope(session);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    if (out_len == nullptr || (out == nullptr && capacity > 0) || (params == nullptr && params_len > 0)) {
        return scope.done(KESTRUM_ERROR_ARGUMENT);
    }
    *out_len = 0;
    // Every number is checked before anything is sent.
    if (size > KESTRUM_MAX_DATA || params_len > KESTRUM_MAX_DATA) {
        return scope.done(KESTRUM_ERROR_ARGUMENT);
    }
    run_record& record = scope.record_as(params == nullptr ? "ZEQGET" : "ZEQGETP");
    size_t count = 0;
    const int32_t result = issue_get(*session, engine_dest(dest), leaf, size, params, params_len, count);
    if (result_code != nullptr) {
        *result_code = result;
    }
    const uint8_t* value = session->buffers->value;
    print_outcome(scope, result, value, count);
    record_leaf_call(scope, record, params == nullptr, leaf, size, result, value, count);
    *out_len = count;
    if (count > capacity) {
        return scope.done(KESTRUM_ERROR_ARGUMENT);
    }
    if (count > 0) {
        memcpy(out, value, count);
    }
    return scope.done(error_of_result(result, scope));
}

extern "C" KESTRUM_API int kestrum_set(kestrum_session* session, const kestrum_dest* dest, uint32_t leaf,
                                       const uint8_t* data, size_t len, int32_t* result_code) {
    call_scope scope(session);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    if ((data == nullptr && len > 0) || len > KESTRUM_MAX_DATA) {
        return scope.done(KESTRUM_ERROR_ARGUMENT);
    }
    static const uint8_t NO_DATA[1] = {0};
    run_record& record = scope.record_as("ZEQSET");
    request_buffers& buffers = *session->buffers;
    int32_t length = 0;
    uint64_t request_length = 0;
    uint64_t reply_length = 0;
    const int32_t result = leaf_set(*session->port, engine_dest(dest), leaf, static_cast<uint32_t>(len),
                                    data != nullptr ? data : NO_DATA, &length, buffers.value, sizeof buffers.value,
                                    buffers.request, request_length, buffers.reply, reply_length);
    if (result_code != nullptr) {
        *result_code = result;
    }
    const size_t count = length > 0 ? static_cast<size_t>(length) : 0;
    print_outcome(scope, result, buffers.value, count);
    record_leaf_call(scope, record, false, leaf, static_cast<uint32_t>(len), result, buffers.value, count);
    return scope.done(error_of_result(result, scope));
}

extern "C" KESTRUM_API int kestrum_identity(kestrum_session* session, const kestrum_dest* dest,
                                            kestrum_fw_identity* identity) {
    call_scope scope(session);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    if (identity == nullptr) {
        return scope.done(KESTRUM_ERROR_ARGUMENT);
    }
    *identity = kestrum_fw_identity{};
    run_record& record = scope.record_as("ZEQGET");
    size_t count = 0;
    const int32_t result =
        issue_get(*session, engine_dest(dest), FW_IDENTITY_LEAF_ADDRESS, FW_IDENTITY_SIZE, nullptr, 0, count);
    identity->result_code = result;
    const uint8_t* value = session->buffers->value;
    print_outcome(scope, result, value, count);
    record_leaf_call(scope, record, true, FW_IDENTITY_LEAF_ADDRESS, FW_IDENTITY_SIZE, result, value, count);
    if (result == ZEQ_RESULT_OK) {
        fw_identity decoded{};
        memcpy(decoded.raw, value, count < FW_IDENTITY_SIZE ? count : FW_IDENTITY_SIZE);
        decode_fw_identity(decoded);
        fill_identity(decoded, *identity);
        identity->result_code = result;
        record_identity(record.chip, decoded);
    }
    return scope.done(error_of_result(result, scope));
}
