#include "protocol/packet_decoder.h"

#include "common/console.h"
#include "protocol/frame_codec.h"
#include "protocol/frame_layouts.h"
#include "protocol/result_codes.h"

namespace {

// The layout for a packet of `length` bytes: the header alone, a get
// request, or the set and reply layout; none for any other length.
const field_descriptor* packet_layout(uint32_t length) {
    if (length == ZEQ_HEADER_SIZE) {
        return header_table;
    }
    if (length == ZEQ_FIXED_PART_SIZE) {
        return get_frame_table;
    }
    if (length > ZEQ_FIXED_PART_SIZE) {
        return set_frame_table;
    }
    return nullptr;
}

}  // namespace

int decode_packet(const packet_args& packet) {
    const field_descriptor* layout = packet_layout(packet.length);
    const size_t length = packet.length < sizeof packet.bytes ? packet.length : sizeof packet.bytes;
    zeq_frame frame{};
    size_t consumed = 0;
    if (layout == nullptr || packet.length > sizeof packet.bytes ||
        decode_frame(layout, packet.bytes, length, frame, consumed) != 0 || frame.start != ZEQ_START_BYTE ||
        consumed != packet.length) {
        console_printf("Invalid data \n");
        return 2;
    }

    print_result_code(frame.result);
    console_printf("HostIF code: %08X \n", static_cast<unsigned>(frame.status));
    // A get request's data length may ask for more than the data area holds:
    // the value stops at the end of the area.
    const size_t shown = frame.data_length < sizeof frame.data ? frame.data_length : sizeof frame.data;
    text_line line;
    line_reset(line);
    line_append(line, "Value: ");
    line_append_hex(line, frame.data, shown);
    line_append(line, "\n");
    line_write(line);
    return 0;
}
