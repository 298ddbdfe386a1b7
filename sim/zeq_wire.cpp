/*
 * Converts between ZEQ frame bytes and the request and reply structures, with the same field
 * offsets in both directions. read_request copies the header fields out first and judges the frame
 * afterwards, so a refused frame can still be answered with its own destination, type and leaf
 * address. Its return value only tells whether an answer is possible; the verdict on the frame is
 * in result. No state is kept between calls.
 */
#include "zeq_wire.h"

#include <cstring>

namespace kestrum_sim {

namespace {

uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t get_u32(const uint8_t* p) {
    // Each byte is widened before its shift: p[0] would otherwise be promoted to int, where 0x80
    // or more shifted by 24 does not fit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

uint8_t zeq_checksum(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(0x100 - sum);
}

int read_request(const uint8_t* frame, size_t length, zeq_request& out, uint8_t& result) {
    if (length < zeq_header_size) return 2;
    out = zeq_request{};
    std::memcpy(out.dest.mac, frame + 1, 6);
    std::memcpy(out.dest.tpg, frame + 7, 2);
    out.flags = frame[9];
    out.dest.subsystem_id = get_u16(frame + 13);
    // Echo what the frame holds even when the chip refuses it.
    if (length >= 18) out.type = get_u16(frame + 16);
    if (length >= 24) out.leaf_address = get_u32(frame + 20);
    result = zeq_result_ok;
    if (frame[0] != zeq_start_byte) {
        result = zeq_result_start_byte;
        return 0;
    }
    // body_end leaves out a trailing checksum byte, while the two length fields checked below
    // still count it.
    size_t body_end = length;
    if (out.flags & zeq_flag_checksum) {
        if (zeq_checksum(frame, length - 1) != frame[length - 1]) {
            result = zeq_result_checksum;
            return 0;
        }
        body_end = length - 1;
    }
    // The length is the upper 12 bits of its word: 0x0241 gives 36. Requiring the 28 fixed bytes
    // here is what allows the read at offset 24 further down.
    size_t stated = get_u16(frame + 10) >> 4;
    if (stated != length || body_end < zeq_fixed_part) {
        result = zeq_result_frame_length;
        return 0;
    }
    if (get_u16(frame + 18) != length - zeq_header_size) {
        result = zeq_result_frame_length;
        return 0;
    }
    out.data_length = get_u16(frame + 24);
    size_t expected = 0;
    switch (out.type) {
    case zeq_get:
        expected = zeq_fixed_part;
        break;
    case zeq_set:
        expected = zeq_fixed_part + out.data_length;
        out.data = frame + zeq_fixed_part;
        out.data_count = out.data_length;
        break;
    case zeq_get_params:
        if (body_end < zeq_fixed_part + 2) {
            result = zeq_result_frame_length;
            return 0;
        }
        out.data_count = get_u16(frame + 28);
        out.data = frame + zeq_fixed_part + 2;
        expected = zeq_fixed_part + 2 + out.data_count;
        break;
    default:
        result = zeq_result_type;
        return 0;
    }
    // A set that states 100 data bytes in a 36-byte frame expects 128 and is refused. Its pointer
    // and count are already set by then, so they are cleared to keep the caller from reading past
    // the frame.
    if (expected != body_end) {
        out.data = nullptr;
        out.data_count = 0;
        result = zeq_result_frame_length;
    }
    return 0;
}

int write_reply(const zeq_reply& reply, uint8_t* out, size_t capacity, size_t& length) {
    size_t total = zeq_fixed_part + reply.data_count + (reply.checksum ? 1 : 0);
    if (total > capacity) return 2;
    out[0] = zeq_start_byte;
    std::memcpy(out + 1, reply.dest.mac, 6);
    std::memcpy(out + 7, reply.dest.tpg, 2);
    out[9] = static_cast<uint8_t>(zeq_reply_flags | (reply.checksum ? zeq_flag_checksum : 0));
    put_u16(out + 10, static_cast<uint16_t>((total & 0x0FFF) << 4 | 1));
    out[12] = 0;
    put_u16(out + 13, reply.dest.subsystem_id);
    out[15] = reply.result;
    put_u16(out + 16, reply.type);
    put_u16(out + 18, static_cast<uint16_t>(total - zeq_header_size));
    put_u32(out + 20, reply.leaf_address);
    put_u16(out + 24, reply.stated_data_length);
    put_u16(out + 26, reply.status);
    if (reply.data_count > 0) std::memcpy(out + zeq_fixed_part, reply.data, reply.data_count);
    // Comes last because it covers every byte before it; added to them it brings the 8-bit sum to
    // 0.
    if (reply.checksum) out[total - 1] = zeq_checksum(out, total - 1);
    length = total;
    return 0;
}

}  // namespace kestrum_sim
