#pragma once

#include "front_end/parsed_request.h"

// MULTIPORT-ZEQGET: one leaf read from up to four ports, all open at once and
// each addressed by its own device index (bit 31 set), with a per-port RIF log
// file "<rif-log-file>-<port>" when /rif-log-file is given. Every port opened
// is closed and every per-port file closed, also after a failure. A failed
// request makes the status 2 and the other ports are still asked.
[[nodiscard]] int multiport_zeqget_command(const multiport_args& multiport, const parsed_request& request);
