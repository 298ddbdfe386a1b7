// The media a transport slot can be attached to, one row per transport type.
// Each medium's own file defines its row; open_transport picks the row by the
// port name's transport type and knows nothing else of the medium.
#pragma once

#include <cstdint>

#include "transport/transport_table.h"

struct transport_medium {
    const char* name;
    // Fills the slot's medium fields from the parsed port name and /bitrate
    // (0: the medium's default), sets the slot's ops and opens the medium.
    // The slot is allocated, its lock created and its log hook cleared. 0 with
    // is_open 1, or 2 after printing why.
    int (*attach)(transport_slot& slot, const port_name_fields& fields, uint32_t bitrate);
};

extern const transport_medium uart_medium;
extern const transport_medium i2c_medium;
extern const transport_medium ethernet_medium;

// Indexed by transport_type.
inline constexpr const transport_medium* transport_media[] = {
    &uart_medium,
    &i2c_medium,
    &ethernet_medium,
};
static_assert(sizeof transport_media / sizeof transport_media[0] == TRANSPORT_ETHERNET + 1,
              "one medium per transport type, in transport_type order");
