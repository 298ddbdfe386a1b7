#include "commands/leaf_record.h"

#include <cstring>

#include "commands/run_report.h"
#include "protocol/fw_identity.h"
#include "protocol/result_codes.h"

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
    if (target.leaf == nullptr) {
        return;
    }
    const bool ok = result == ZEQ_RESULT_OK;
    record_leaf_result(*target.leaf, address, size, result, ok ? value : nullptr, ok ? value_count : 0);
    record_leaf_failure(*target.error, result, timed_out);
    if (ok && get && address == FW_IDENTITY_LEAF_ADDRESS && value_count >= FW_IDENTITY_SIZE) {
        fw_identity identity{};
        memcpy(identity.raw, value, sizeof identity.raw);
        decode_fw_identity(identity);
        record_identity(*target.chip, identity);
    }
}
