// The "Network Info:" tree of a discovered network as text, and the lines
// that tell why a discovery found none. One formatter for DISCOVER-MAC and
// the library: each line is composed in the caller's buffer and handed to
// the caller's writer once, so whoever prints it gets whole lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "requests/network_info.h"
#include "requests/topology_discovery.h"

// Receives one composed line.
using text_writer = void (*)(const char* text, size_t length, void* context);

// Where formatted lines go: each is composed in `line` (cut to `capacity`,
// never beyond it) and handed to `write` with `context`.
struct line_sink {
    char* line;
    size_t capacity;
    text_writer write;
    void* context;
};

// A line buffer this size holds every line of the tree whole.
constexpr size_t NETWORK_LINE_CAPACITY = 128;

// Enumerator name of a unit type, or "<unknown enum value>".
[[nodiscard]] const char* unit_type_name(int32_t type);
// Enumerator name of a link type, or "<unknown enum value>".
[[nodiscard]] const char* link_type_name(int32_t type);

// "<label>:" indented by `indent`, then the MAC, TPG and subsystem id lines
// indented by `indent` + 4.
void format_address_block(const dest_address& address, const char* label, int indent, const line_sink& out);

// The "Network Info:" tree: a blank line and the title, the manager, the
// units, their firmware, chips, ports and TGroups; one write per line.
void format_network_info(const network_info& network, const line_sink& out);

// The line printed for a discovery that ended before its walk (no local
// identity, no MAC topology), or null for every other outcome.
[[nodiscard]] const char* discovery_failure_line(discovery_outcome outcome);
