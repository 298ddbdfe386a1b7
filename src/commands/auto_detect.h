// Automatic detection: a leaf command run once on every port that the
// enumeration of one transport lists ("ua", "ia", "ea", "ea-<mac>").
#pragma once

#include "front_end/parsed_request.h"

// For each listed port in list order: opens it, reads the chip's firmware
// identity at leaf.dest, prints "<port> (<name>) - " with the identity line
// (or "... - Nothing detected (Failed to get FW info) \n"), issues the request
// of `mode` and prints its result and value lines, closes the port. A port
// that does not open is skipped without a line. One /rif-log-file receives
// the records of every port. 0 whatever the ports answered; 2 when the
// enumeration failed, the set-up refused the options on an opened port
// (/interrupt-pin outside a dry run; that port is closed, the others are
// still asked) or a log record could not be saved.
[[nodiscard]] int auto_detect_leaf_command(const leaf_args& leaf, const parsed_request& request, int mode);
