// ZEQ frames as a chip sees them: reading a request off the wire and
// writing the reply. Multi-byte numbers are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrum_sim {

constexpr size_t zeq_frame_capacity = 4096;  // longest frame a buffer holds
constexpr size_t zeq_max_stated_length = 4095;  // the length word has 12 bits
constexpr size_t zeq_fixed_part = 28;           // header, type part and body fields
constexpr size_t zeq_header_size = 16;
constexpr size_t zeq_max_data = zeq_frame_capacity - zeq_fixed_part;  // 4068
constexpr uint8_t zeq_start_byte = 0x7E;
constexpr uint8_t zeq_reply_flags = 0x06;
constexpr uint8_t zeq_flag_checksum = 0x01;
constexpr uint16_t zeq_status_ready = 100;

enum zeq_type : uint16_t { zeq_get = 0, zeq_set = 1, zeq_get_params = 2 };

// Device-side result bytes for frames the chip cannot take.
enum zeq_result : uint8_t {
    zeq_result_ok = 0,
    zeq_result_checksum = 1,
    zeq_result_frame_length = 3,
    zeq_result_type = 4,
    zeq_result_start_byte = 6,
};

// The destination fields a request carries and a reply echoes.
struct zeq_destination {
    uint8_t mac[6] = {};
    uint8_t tpg[2] = {};
    uint16_t subsystem_id = 0xFFFF;
};

// One request as read off the wire. `data` points into the caller's buffer:
// the set data for type 1, the parameters for type 2, nothing for type 0.
struct zeq_request {
    zeq_destination dest;
    uint8_t flags = 0;
    uint16_t type = 0;
    uint32_t leaf_address = 0;
    uint16_t data_length = 0;  // requested size (get, get with parameters) or data count (set)
    const uint8_t* data = nullptr;
    size_t data_count = 0;
};

// Reads a request. Returns 2 when the frame is too short to hold a header
// (nothing can be echoed, so a chip stays silent); otherwise 0, with `result`
// 0 for a well-formed request or the result byte the chip answers with:
// wrong start byte, length word or body not matching the bytes, unknown
// type, bad checksum.
[[nodiscard]] int read_request(const uint8_t* frame, size_t length, zeq_request& out, uint8_t& result);

// The fields of one reply frame.
struct zeq_reply {
    zeq_destination dest;
    uint8_t result = 0;
    uint16_t type = 0;
    uint32_t leaf_address = 0;
    uint16_t status = zeq_status_ready;
    uint16_t stated_data_length = 0;  // the data length field
    const uint8_t* data = nullptr;    // the data bytes carried (may differ from the field)
    size_t data_count = 0;
    bool checksum = false;            // flags 0x07 and a checksum byte at the end
};

// Writes the reply frame. Returns 0, or 2 when it would exceed `capacity`.
[[nodiscard]] int write_reply(const zeq_reply& reply, uint8_t* out, size_t capacity, size_t& length);

// Two's complement of the 8-bit sum of the bytes.
uint8_t zeq_checksum(const uint8_t* bytes, size_t count);

}  // namespace kestrum_sim
