// The media a transport slot can be attached to, one row per transport type.
// Each medium's own file defines its row, filled by name; the table, PORTS,
// automatic detection and the capture wait read the row and know nothing
// else of the medium.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/device_list.h"
#include "transport/port_description.h"
#include "transport/transport_table.h"

struct transport_medium {
    const char* name;
    // The first letter of its port words (PORT_LETTERS).
    char port_letter;
    // Fills the slot's medium fields from the parsed port name and /bitrate
    // (0: the medium's default), sets the slot's ops and opens the medium.
    // The slot is allocated, its lock created and its log hook cleared. 0 with
    // is_open 1, or 2 after printing why.
    int (*attach)(port_object& port, const port_name_fields& fields, uint32_t bitrate);
    // Bytes of the port's medium_state the medium keeps its state in.
    size_t state_size;
    // Appends the medium's ports to a cleared list (PORTS, automatic
    // detection). 0, or 2 after the enumeration's own message.
    int (*enumerate)(const console_out& out, device_list& list, size_t& count);
    // What PORTS prints when enumerate fails.
    const char* listing_failure;
    // A port word may carry a destination MAC after a hyphen: PORTS shows
    // "<port>-<dest-mac>" and automatic detection hands the port argument's
    // suffix on to every listed port.
    bool takes_dest_mac;
    // PORTS exits with this medium's listing status.
    bool decides_ports_status;
    // RIF log messages arrive in the medium's byte stream (MONITOR, FWLOGS
    // with the RIF source, the RIF statistics of TBALOGS).
    bool carries_rif_logs;
    // The descriptor the capture wait watches for input of an open port, or
    // -1 (a dry run, no open port). Null: the medium has nothing to watch.
    int (*input_descriptor)(const port_object& port);
    // Reads and parses what waits on an open port without sending: its log
    // messages reach the log hook. 0, or 2 when the port does not read. Null:
    // the medium carries no log messages.
    int (*receive)(port_object& port);
    // Attaches (or, with a null hook, detaches) the receiver of the port's log
    // records. Null: the medium carries no log messages.
    void (*set_log_hook)(port_object& port, rif_log_hook hook, void* context);
    // What the host knows of the open port's device, into a cleared
    // description (transport/port_description.h). Null: nothing known.
    void (*describe)(const port_object& port, port_description& description);
};

extern const transport_medium uart_medium;
extern const transport_medium i2c_medium;
extern const transport_medium ethernet_medium;

// Indexed by transport_type; PORTS lists the media in this order.
inline constexpr const transport_medium* transport_media[] = {
    &uart_medium,
    &i2c_medium,
    &ethernet_medium,
};
inline constexpr size_t TRANSPORT_MEDIUM_COUNT = sizeof transport_media / sizeof transport_media[0];
static_assert(TRANSPORT_MEDIUM_COUNT == TRANSPORT_ETHERNET + 1,
              "one medium per transport type, in transport_type order");

// The medium of a transport type, or null.
[[nodiscard]] constexpr const transport_medium* medium_of_type(uint32_t type) {
    return type < TRANSPORT_MEDIUM_COUNT ? transport_media[type] : nullptr;
}

// The transport type of a medium (its index in transport_media), or -1.
[[nodiscard]] constexpr int32_t transport_type_of(const transport_medium* medium) {
    for (size_t type = 0; type < TRANSPORT_MEDIUM_COUNT; ++type) {
        if (medium != nullptr && transport_media[type] == medium) {
            return static_cast<int32_t>(type);
        }
    }
    return -1;
}

// The medium whose port letter begins the port word (as written), or null.
[[nodiscard]] const transport_medium* medium_of_port_word(const char* port_word);

// The state of a medium kept in a port, as the medium's own type.
template <typename State>
[[nodiscard]] State& medium_state_of(port_object& port) {
    static_assert(sizeof(State) <= PORT_MEDIUM_STATE_SIZE, "the medium's state fits the port");
    return *reinterpret_cast<State*>(port.medium_state);
}
template <typename State>
[[nodiscard]] const State& medium_state_of(const port_object& port) {
    static_assert(sizeof(State) <= PORT_MEDIUM_STATE_SIZE, "the medium's state fits the port");
    return *reinterpret_cast<const State*>(port.medium_state);
}

// The port word names a medium that carries RIF logs (a UART).
[[nodiscard]] bool port_carries_rif_logs(const char* port_word);
