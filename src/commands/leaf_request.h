// The request of a leaf command and the value line of its outcome, shared by
// the single-port path, automatic detection and MULTIPORT-ZEQGET.
#pragma once

#include <cstddef>
#include <cstdint>

#include "front_end/parsed_request.h"
#include "transport/transport_table.h"

enum leaf_mode : int { LEAF_MODE_GET = 0, LEAF_MODE_GET_PARAMS = 1, LEAF_MODE_SET = 2 };

// The bytes a request returned and how many of them the value line shows.
struct leaf_value {
    uint8_t bytes[ZEQ_MAX_DATA_SIZE];
    size_t count;
};

// Issues the request of `mode` (ZEQGET, ZEQGETP, ZEQSET) to the current
// transport. A get shows at most the requested size of the reply's data; the
// other modes all of it. Returns the result code.
[[nodiscard]] int32_t issue_leaf_request(port_object& port, const leaf_args& leaf, int mode, leaf_value& value);

// Prints "Value: " and each byte as "%02X" on one line; nothing when count is 0.
void print_value_line(const uint8_t* bytes, size_t count);
