/*
 * Splits a captured frame into kind, source and payload, and reads the length the ZEQ header
 * claims. The exchange passes the payload copied by eth_read_frame to eth_reply_length, which must
 * not trust more bytes than were copied.
 */
#include "transport/eth_frame.h"

#include <cstring>

#include "protocol/frame_layouts.h"
#include "transport/ethernet.h"

eth_frame_view eth_read_frame(const uint8_t* data, size_t captured, const uint8_t* local_mac, uint8_t* payload,
                              size_t capacity) {
    eth_frame_view view{};
    view.kind = ETH_KIND_NONE;
    if (captured < ETH_PREFIX_SIZE || memcmp(data + 6, local_mac, 6) == 0) {
        return view;
    }
    view.used_length = captured;
    if (captured > ETH_FRAME_LIMIT) {
        view.oversized = true;
        view.used_length = ETH_FRAME_LIMIT;
    }
    if (data[12] != (ETH_TYPE_ZEQ >> 8) || data[13] != (ETH_TYPE_ZEQ & 0xFF)) {
        return view;
    }
    view.kind = static_cast<uint16_t>((data[14] << 8) | data[15]);
    memcpy(view.source, data + 6, 6);
    bool to_us = memcmp(data, local_mac, 6) == 0 || memcmp(data, ETH_BROADCAST_MAC, 6) == 0;
    if (to_us && payload != nullptr) {
        // Cannot wrap, since shorter captures have returned above: 60 captured bytes give 44, and
        // an oversized 1600 is first cut to 1514 and gives 1498.
        size_t count = view.used_length - ETH_PREFIX_SIZE;
        view.payload_length = count < capacity ? count : capacity;
        memcpy(payload, data + ETH_PREFIX_SIZE, view.payload_length);
    }
    return view;
}

bool eth_reply_length(const uint8_t* payload, size_t payload_length, uint64_t& frame_length) {
    zeq_frame header{};
    size_t consumed = 0;
    size_t count = payload_length < ZEQ_HEADER_SIZE ? payload_length : ZEQ_HEADER_SIZE;
    if (decode_frame(header_table, payload, count, header, consumed) != 0 || header.start != ZEQ_START_BYTE) {
        return false;
    }
    // A stated length below payload_length passes, because short Ethernet frames arrive padded;
    // the caller gets the stated length without the padding.
    if (header.length > payload_length) {
        return false;
    }
    frame_length = header.length;
    return true;
}
