/*
 * Reads the identity leaf with one get request and decodes it, reporting either the request's
 * result code or a plain 0 or 2.
 */
#include "requests/fw_identity_read.h"

#include <cstring>

#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"

int32_t read_fw_identity_result(port_object& port, const dest_address& dest, fw_identity& identity) {
    uint8_t request[ZEQ_FRAME_BUFFER_SIZE];
    uint8_t reply[ZEQ_FRAME_BUFFER_SIZE];
    uint64_t request_length = 0;
    uint64_t reply_length = 0;
    // The reply lands here first, so a failed request leaves the caller's identity as it was.
    uint8_t raw[FW_IDENTITY_SIZE];
    const int32_t result = leaf_get_exact(port, dest, FW_IDENTITY_LEAF_ADDRESS, FW_IDENTITY_SIZE, raw, request,
                                          request_length, reply, reply_length);
    if (result != ZEQ_RESULT_OK) {
        return result;
    }
    // decode_fw_identity works from the raw bytes inside the identity, so they must be copied
    // first.
    std::memcpy(identity.raw, raw, sizeof identity.raw);
    decode_fw_identity(identity);
    return ZEQ_RESULT_OK;
}

int read_fw_identity(port_object& port, const dest_address& dest, fw_identity& identity) {
    return read_fw_identity_result(port, dest, identity) == ZEQ_RESULT_OK ? 0 : 2;
}
