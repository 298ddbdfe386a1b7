/*
 * Reads the identity leaf into a local buffer and decodes it only after the read succeeds, so a
 * failure, returned as 2, leaves the caller's identity as it was.
 */
#include "protocol/fw_identity_read.h"

#include <cstring>

#include "protocol/leaf_requests.h"
#include "protocol/result_codes.h"

int read_fw_identity(uint32_t devIdx, const dest_address& dest, fw_identity& identity) {
    uint8_t request[ZEQ_FRAME_BUFFER_SIZE];
    uint8_t reply[ZEQ_FRAME_BUFFER_SIZE];
    uint64_t request_length = 0;
    uint64_t reply_length = 0;
    uint8_t raw[FW_IDENTITY_SIZE];
    if (leaf_get_exact(devIdx, dest, FW_IDENTITY_LEAF_ADDRESS, FW_IDENTITY_SIZE, raw, request, request_length, reply,
                       reply_length) != ZEQ_RESULT_OK) {
        return 2;
    }
    std::memcpy(identity.raw, raw, sizeof identity.raw);
    decode_fw_identity(identity);
    return 0;
}
