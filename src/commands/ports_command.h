#pragma once

#include "front_end/parsed_request.h"

// PORTS: lists the ports of the three transports.
[[nodiscard]] int ports_command();
