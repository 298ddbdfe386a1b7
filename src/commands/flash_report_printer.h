// The flash report printer: the report table of the tool, which prints every
// event of a flash call or an image reader on the console as it arrives,
// byte for byte as kestrum prints it (the text of flash/flash_report_text.h).
#pragma once

#include "flash/flash_report.h"

// The console's table; it keeps no state.
[[nodiscard]] const flash_report& console_flash_report();
