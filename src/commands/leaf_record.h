// A leaf command's part of the run's record, for the single-port path,
// automatic detection and MULTIPORT-ZEQGET alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "report/run_record.h"

// Where one request's outcome goes: the run's own fields or one entry's.
struct leaf_record_target {
    record_leaf* leaf;
    record_chip* chip;
    record_error* error;
};

// The run's own leaf, chip and error; null members without a record.
[[nodiscard]] leaf_record_target run_leaf_target();
// One entry's.
[[nodiscard]] leaf_record_target entry_leaf_target(record_port_entry& entry);

// record_leaf_outcome of the run record into the target (nothing without a
// record).
void record_leaf_outcome(const leaf_record_target& target, bool get, uint32_t address, uint32_t size,
                         int32_t result, const uint8_t* value, size_t value_count, bool timed_out);
