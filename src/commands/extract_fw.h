#pragma once

#include "front_end/parsed_request.h"

// EXTRACT-FW: lists the banks and firmware identities of an image file.
[[nodiscard]] int extract_fw_command(const char* file_name);
