// A unit's description of itself (leaf 0x00040005): its kind and its chips
// with their ports and TGroups.
//
// Layout: byte 1 bits 0-2 the unit kind, byte 2 the chip count N, then N chip
// entries: subsystem id (2, big-endian), 1 byte, port count P, P ports of
// (id 2, big-endian; 1 byte), TGroup count G, G TGroups of (unique id 2,
// TAdaptor bitmap 4, both big-endian).
#pragma once

#include <cstddef>
#include <cstdint>

#include "requests/network_info.h"
#include "transport/transport_table.h"

// Unit type of a unit kind code (bits 0-2 of the description's byte 1).
[[nodiscard]] int32_t unit_type_of_kind(uint8_t kind_code);

// Parses `length` description bytes of the unit at `unit` into the type,
// chips_count and chips of `out` (its address and fw_info are not touched).
// Every read is bounded by `length`. 0, or ZEQ_RESULT_PARSE_ERROR for fewer
// than 2 bytes, no chip entry, an entry cut short, more than UNIT_MAX_CHIPS
// chips or CHIP_MAX_PORTS ports or CHIP_MAX_TGROUPS TGroups announced. Data
// that end before the announced chips leave those chips without ports and
// TGroups, at subsystem id 0.
[[nodiscard]] int32_t parse_unit_description(const uint8_t* data, size_t length, const dest_address& unit,
                                             unit_info& out);

// Reads the description leaf of the unit at `unit` through the transport of
// the port and parses it into `out`. The leaf get's result code, or the
// parser's. A reply with more data than the 500 bytes asked is malformed.
[[nodiscard]] int32_t read_unit_description(port_object& port, const dest_address& unit, unit_info& out);
