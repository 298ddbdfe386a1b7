// Leaf requests: one request frame out through a port, one reply back,
// checked, its data handed back, and a result code (protocol/result_codes.h).
// Nothing is printed and nothing retried. Every copy into a caller's buffer
// is bounded by the capacity the caller gives: a reply that carries more data
// than that fails with ZEQ_RESULT_PARSE_ERROR.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/zeq_types.h"
#include "transport/transport_table.h"

// Get of `size` bytes. On a valid reply its data go to `value` (capacity
// `value_capacity`) and their number to `value_length`, also when the reply
// carries an error result.
[[nodiscard]] int32_t leaf_get(port_object& port, const dest_address& dest, uint32_t leaf_address, uint32_t size,
                               uint8_t* value, size_t value_capacity, uint16_t& value_length);

// Get with parameters: `size` bytes, `param_length` bytes of `params` sent
// along. The reply's data are handed back as by leaf_get.
[[nodiscard]] int32_t leaf_get_params(port_object& port, const dest_address& dest, uint32_t leaf_address,
                                      uint32_t size, uint32_t param_length, const uint8_t* params,
                                      int32_t& value_length, uint8_t* value, size_t value_capacity);

// Set of `data_length` bytes of `data`. The request frame is built into
// `request` (ZEQ_FRAME_BUFFER_SIZE bytes) and its length stored in
// `request_length`; the reply frame lands in `reply` (ZEQ_FRAME_BUFFER_SIZE
// bytes, may be `request`) with its length in `reply_length`. When both
// `reply_value_length` and `reply_value` are given, the reply's data are
// handed back into them as by leaf_get.
[[nodiscard]] int32_t leaf_set(port_object& port, const dest_address& dest, uint32_t leaf_address,
                               uint32_t data_length, const uint8_t* data, int32_t* reply_value_length,
                               uint8_t* reply_value, size_t reply_value_capacity, uint8_t* request,
                               uint64_t& request_length, uint8_t* reply, uint64_t& reply_length);

// leaf_set through the port's scratch frame buffers, for callers that do not
// look at the frames: the commands and the flash engine. The reply's data are
// handed back as by leaf_set when `reply_value_length` and `reply_value` are
// given.
[[nodiscard]] int32_t send_leaf_set(port_object& port, const dest_address& dest, uint32_t leaf_address,
                                    uint32_t data_length, const uint8_t* data, int32_t* reply_value_length = nullptr,
                                    uint8_t* reply_value = nullptr, size_t reply_value_capacity = 0);

// Get of `size` bytes (at most ZEQ_MAX_DATA_SIZE) with the caller's frame
// buffers, as leaf_set. On a valid reply exactly `size` bytes of the decoded
// data area go to `value`: the reply's data, then zeros.
[[nodiscard]] int32_t leaf_get_exact(port_object& port, const dest_address& dest, uint32_t leaf_address,
                                     uint32_t size, uint8_t* value, uint8_t* request, uint64_t& request_length,
                                     uint8_t* reply, uint64_t& reply_length);
