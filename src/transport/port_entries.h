// The port tables of the UART and I2C media: fixed arrays of entries, each
// with `in_use` and the `devIdx` of the transport that owns it.
#pragma once

#include <cstdint>
#include <span>

#include "common/console.h"

// The entry in use for devIdx, or null.
template <typename Entry>
[[nodiscard]] Entry* find_port_entry(std::span<Entry> entries, uint32_t devIdx) {
    for (Entry& entry : entries) {
        if (entry.in_use != 0 && entry.devIdx == devIdx) {
            return &entry;
        }
    }
    return nullptr;
}

// Takes a free entry for devIdx. Null after "No more slots available for a
// new <medium> port" or "Cannot allocate <medium> port because port devIdx
// 0x%08x already allocated".
template <typename Entry>
[[nodiscard]] Entry* claim_port_entry(std::span<Entry> entries, uint32_t devIdx, const char* medium) {
    Entry* free_entry = nullptr;
    for (Entry& entry : entries) {
        if (entry.in_use == 0) {
            free_entry = &entry;
            break;
        }
    }
    if (free_entry == nullptr) {
        console_printf("No more slots available for a new %s port\n", medium);
        return nullptr;
    }
    if (find_port_entry(entries, devIdx) != nullptr) {
        console_printf("Cannot allocate %s port because port devIdx 0x%08x already allocated\n", medium, devIdx);
        return nullptr;
    }
    free_entry->in_use = 1;
    free_entry->devIdx = devIdx;
    return free_entry;
}
