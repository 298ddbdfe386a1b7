// Log leaves: a leaf whose data is a batch of firmware log messages, each a
// length byte followed by that many message bytes, filling the data exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "front_end/parsed_request.h"
#include "protocol/fw_identity.h"
#include "transport/transport_table.h"

constexpr uint32_t FW_LOG_LEAF_LIVE = 0x00011007;
constexpr uint32_t FW_LOG_LEAF_HISTORY = 0x0001070A;
constexpr size_t FW_LOG_MAX_MESSAGES = 48;
constexpr size_t FW_LOG_MAX_MESSAGE_BYTES = 48;
constexpr uint32_t FW_LOG_READ_SIZE_SHORT = 440;
constexpr uint32_t FW_LOG_READ_SIZE_LONG = 480;

struct FwLogsLeafMessage {
    uint8_t data[FW_LOG_MAX_MESSAGE_BYTES];
    uint64_t length;
};

// The messages of one leaf read.
struct FwLogsLeafInfo {
    FwLogsLeafMessage messages[FW_LOG_MAX_MESSAGES];
    uint64_t count;
};

// Bytes to request from a log leaf of a chip with this identity (null: not
// known): 440 for family NONE, QP52 from 2.3.20 on and QP7500, else 480.
[[nodiscard]] uint32_t fw_log_leaf_read_size(const fw_identity* identity);

// Cuts the data of one log leaf read into `info` (cleared first), printing
// what does not fit. 0 when the walk ends exactly at the end of the data,
// else -16.
[[nodiscard]] int32_t split_fw_log_data(const uint8_t* data, size_t length, FwLogsLeafInfo& info);

// One read of a log leaf, cut into `info` (cleared first). 0; the get's own
// result code when it fails; -16 when the data does not split exactly into
// messages, or when the reply carries more data than was requested.
[[nodiscard]] int32_t read_fw_log_leaf(port_object& port, const dest_address& dest, uint32_t leaf_address,
                                       FwLogsLeafInfo& info, const fw_identity* identity);
