#include "commands/fw_log_leaf.h"

#include "commands/tool_ports.h"
#include <cstring>

#include "common/console.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"

namespace {

// Version a.b.c is at least x.y.z, compared number by number.
bool version_at_least(const fw_identity& identity, uint8_t major, uint8_t minor, uint8_t build) {
    if (identity.major != major) {
        return identity.major > major;
    }
    if (identity.minor != minor) {
        return identity.minor > minor;
    }
    return identity.build >= build;
}

}  // namespace

uint32_t fw_log_leaf_read_size(const fw_identity* identity) {
    if (identity == nullptr) {
        return FW_LOG_READ_SIZE_SHORT;
    }
    switch (identity->family) {
        case ZEQ_CHIP_FAMILY_NONE:
        case ZEQ_CHIP_FAMILY_QP7500:
            return FW_LOG_READ_SIZE_SHORT;
        case ZEQ_CHIP_FAMILY_QP52:
            return version_at_least(*identity, 2, 3, 20) ? FW_LOG_READ_SIZE_SHORT : FW_LOG_READ_SIZE_LONG;
        default:
            return FW_LOG_READ_SIZE_LONG;
    }
}

int32_t split_fw_log_data(const uint8_t* data, size_t length, FwLogsLeafInfo& info) {
    memset(&info, 0, sizeof info);
    const size_t n = length;
    size_t p = 0;
    while (p < n) {
        const size_t message_length = data[p];
        if (p + 1 + message_length > n) {
            console_printf("Leaf data is outside of available input buffer\r\n");
        }
        if (message_length > FW_LOG_MAX_MESSAGE_BYTES) {
            console_printf("Log message cannot fit into output FwLogsLeafInfo\r\n");
            p += 1;
            break;
        }
        if (info.count == FW_LOG_MAX_MESSAGES) {
            console_printf("Found %zu messages count exceeds available output for %zu messages only\r\n",
                           FW_LOG_MAX_MESSAGES + 1, FW_LOG_MAX_MESSAGES);
            p += 1;
            break;
        }
        // Only the bytes that are there are copied; a message that runs past
        // the data fails the read below.
        const size_t available = n - (p + 1) < message_length ? n - (p + 1) : message_length;
        FwLogsLeafMessage& message = info.messages[info.count];
        memcpy(message.data, data + p + 1, available);
        message.length = message_length;
        info.count += 1;
        p += 1 + message_length;
    }
    return p == n ? ZEQ_RESULT_OK : ZEQ_RESULT_PARSE_ERROR;
}

int32_t read_fw_log_leaf(port_object& port, const dest_address& dest, uint32_t leaf_address, FwLogsLeafInfo& info,
                         const fw_identity* identity) {
    static uint8_t data[FW_LOG_READ_SIZE_LONG];
    const uint32_t size = fw_log_leaf_read_size(identity);
    uint16_t length = 0;
    // The capacity is the size asked for: a reply with more data fails as a
    // reply that does not parse, and never reaches past the buffer.
    const int32_t result = leaf_get(port, dest, leaf_address, size, data, size, length);
    if (result != ZEQ_RESULT_OK) {
        return result;
    }
    return split_fw_log_data(data, length, info);
}
