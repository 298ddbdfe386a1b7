#pragma once

#include "front_end/parsed_request.h"

// MONITOR: captures a UART's RIF log stream.
[[nodiscard]] int monitor_command(const port_arg& port, const parsed_request& request);
