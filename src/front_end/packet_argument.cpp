/*
 * Decodes the third word straight into the packet record and sets the length only once the whole
 * word has converted.
 */
#include "front_end/packet_argument.h"

#include "front_end/hex_bytes.h"

int read_packet_argument(size_t n, const char* const* args, packet_args& packet) {
    if (n < 3) {
        return 2;
    }
    size_t count = 0;
    if (read_hex_bytes(args[2], sizeof packet.bytes, packet.bytes, count) != 0) {
        return 2;
    }
    packet.length = static_cast<uint32_t>(count);
    return 0;
}
