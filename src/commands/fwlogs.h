#pragma once

#include "front_end/parsed_request.h"
#include "commands/tool_ports.h"

// FWLOGS: captures firmware log messages.
[[nodiscard]] int fwlogs_command(const capture_args& fwlogs, const parsed_request& request);

// The run's transport options, except that with the RIF source the RIF log
// records go to the /output file.
[[nodiscard]] transport_options fwlogs_transport_options(const parsed_request& request);
