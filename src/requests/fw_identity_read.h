// Reading the firmware identity from a chip.
#pragma once

#include <cstdint>

#include "protocol/zeq_types.h"
#include "transport/transport_table.h"
#include "protocol/fw_identity.h"

// Reads the identity leaf of the chip at `dest` through the transport of
// the port and decodes it into `identity`. 0, or 2 for any result code other
// than 0 (then `identity` is unchanged). Prints nothing.
[[nodiscard]] int read_fw_identity(port_object& port, const dest_address& dest, fw_identity& identity);

// The same, returning the request's result code (ZEQ_RESULT_OK on success),
// for callers that report the code itself.
[[nodiscard]] int32_t read_fw_identity_result(port_object& port, const dest_address& dest, fw_identity& identity);
