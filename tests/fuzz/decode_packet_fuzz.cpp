// Feeds arbitrary bytes to the packet decoder as a ZEQPARSE packet, and to
// the frame decoder with every layout. Neither may crash or read past its
// input, whatever the length fields say.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "front_end/parsed_request.h"
#include "protocol/frame_codec.h"
#include "protocol/frame_layouts.h"
#include "protocol/packet_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The decoder prints to stdout; libFuzzer reports on stderr.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 1);
        close(null_fd);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static packet_args packet;
    packet.length = static_cast<uint32_t>(size < sizeof packet.bytes ? size : sizeof packet.bytes);
    if (packet.length > 0) {
        std::memcpy(packet.bytes, data, packet.length);
    }
    (void)decode_packet(packet);

    static const field_descriptor* const tables[] = {header_table, get_frame_table, set_frame_table,
                                                     get_params_frame_table};
    for (const field_descriptor* table : tables) {
        static zeq_frame frame;
        size_t consumed = 0;
        if (decode_frame(table, data, size, frame, consumed) == 0 && consumed > size) {
            __builtin_trap();
        }
    }
    return 0;
}
