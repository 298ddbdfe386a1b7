// Feeds arbitrary captured frames to the Ethernet frame reader and the reply
// length check: nothing is read past the captured bytes nor written past the
// payload buffer, and a reply is never reported longer than what arrived.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "transport/eth_frame.h"
#include "transport/ethernet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the payload capacity, the next six the host's address.
    if (size < 7) return 0;
    size_t capacity = static_cast<size_t>(data[0]) * 8;
    uint8_t local_mac[6];
    memcpy(local_mac, data + 1, 6);
    // A buffer of exactly the captured size, so any read past it is caught.
    std::vector<uint8_t> frame(data + 7, data + size);
    std::vector<uint8_t> payload(capacity);
    eth_frame_view view =
        eth_read_frame(frame.data(), frame.size(), local_mac, capacity > 0 ? payload.data() : nullptr, capacity);
    if (view.payload_length > capacity || view.used_length > ETH_FRAME_LIMIT) abort();
    uint64_t length = 0;
    if (eth_reply_length(payload.data(), view.payload_length, length) && length > view.payload_length) abort();
    return 0;
}
