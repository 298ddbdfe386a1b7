#pragma once

#include "front_end/parsed_request.h"

// DISCOVER-MAC: prints the chip network reachable through a port.
[[nodiscard]] int discover_mac_command(const port_arg& port, const parsed_request& request);
