/*
 * Turns the adapters the library finds into port names, one for each listed slave address. It
 * needs no open adapter and probes no slave: an entry says the adapter is there, not that a device
 * answers.
 */
#include "transport/i2c_devices.h"

#include <cstdint>
#include <cstdio>

#include "common/console.h"
#include "transport/platform/adapter_library.h"

namespace {

constexpr int ADAPTER_NO_DRIVER = -2;
// Clears the in-use flag from a device word: 0x8002 becomes port index 2.
constexpr uint16_t PORT_INDEX_MASK = 0x7FFF;

}  // namespace

int ex_i2c_get_devices(const console_out& out, device_list& list, size_t& count) {
    count = 0;
    if (!adapter_library_load()) {
        out_printf(out, "Failed to load Aardvark library\n");
        return 2;
    }
    uint16_t devices[I2C_MAX_ADAPTERS] = {};
    uint32_t unique_ids[I2C_MAX_ADAPTERS] = {};
    int found = adapter_find_devices(static_cast<int>(I2C_MAX_ADAPTERS), devices, static_cast<int>(I2C_MAX_ADAPTERS),
                                     unique_ids);
    // A missing driver means an empty list, so it is sorted out before the other negative
    // statuses.
    if (found == ADAPTER_NO_DRIVER) {
        return 0;
    }
    if (found < 0) {
        const char* text = adapter_status_string(found);
        out_printf(out, "Failed to get Aardvark devices list, error code %d %s\n", found,
                       text != nullptr ? text : "unknown");
        return 2;
    }
    // Bounds found to the arrays' size: 20 adapters found would still give 16.
    size_t adapters = static_cast<size_t>(found) < I2C_MAX_ADAPTERS ? static_cast<size_t>(found) : I2C_MAX_ADAPTERS;
    for (size_t a = 0; a < adapters; ++a) {
        unsigned port_index = devices[a] & PORT_INDEX_MASK;
        const char* status = (devices[a] & ADAPTER_PORT_NOT_FREE) != 0 ? "in use" : "ready";
        for (unsigned char address : I2C_LISTED_ADDRESSES) {
            // A full list ends the listing as a success with the entries so far.
            if (count >= DEVICE_LIST_CAPACITY) {
                return 0;
            }
            device_list_entry& entry = list[count];
            // Address 0x28 gives "i28" on port index 0 and "i28-2" on port index 2.
            if (port_index == 0) {
                snprintf(entry.port, sizeof entry.port, "i%02x", address);
            } else {
                snprintf(entry.port, sizeof entry.port, "i%02x-%u", address, port_index);
            }
            entry.name[0] = '\0';
            snprintf(entry.description, sizeof entry.description, "Aardvark S/N: %u (0x%08x), Status: %s",
                     unique_ids[a], unique_ids[a], status);
            ++count;
        }
    }
    return 0;
}
