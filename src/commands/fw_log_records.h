// Records of firmware log messages read from a log leaf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "transport/rif_log_records.h"

// Makes the record of one message, counts it in `counters` and writes it to
// `file` when one is given; a short write prints "Error saving FW log
// message". The file is not flushed here. False when a record was counted
// but did not reach the file given.
[[nodiscard]] bool fw_log_record_writer(const uint8_t* message, size_t length, FILE* file, log_counters& counters);
