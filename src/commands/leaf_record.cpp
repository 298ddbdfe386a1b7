#include "commands/leaf_record.h"

#include "commands/run_report.h"

leaf_record_target run_leaf_target() {
    run_record* record = tool_record();
    if (record == nullptr) {
        return leaf_record_target{.leaf = nullptr, .chip = nullptr, .error = nullptr};
    }
    return leaf_record_target{.leaf = &record->leaf, .chip = &record->chip, .error = &record->error};
}

leaf_record_target entry_leaf_target(record_port_entry& entry) {
    return leaf_record_target{.leaf = &entry.leaf, .chip = &entry.chip, .error = &entry.error};
}

void record_leaf_outcome(const leaf_record_target& target, bool get, uint32_t address, uint32_t size,
                         int32_t result, const uint8_t* value, size_t value_count, bool timed_out) {
    if (target.leaf != nullptr) {
        record_leaf_outcome(*target.leaf, *target.chip, *target.error, get, address, size, result, value, value_count,
                            timed_out);
    }
}
