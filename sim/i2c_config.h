// What a scenario says about the I2C front: the adapters it offers, the
// slave addresses the chips answer at, and the adapter's faults.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrum_sim {

struct i2c_adapter_config {
    uint16_t port = 0;             // port index, 0 to 0x7FFF
    uint32_t unique_id = 1234567;  // the serial number it reports
    bool in_use = false;           // held by another program: listed so, and cannot be opened
    int32_t open_status = 0;       // 0: opens; else what opening it returns (0 or below)
};

struct i2c_config {
    std::vector<i2c_adapter_config> adapters{i2c_adapter_config{}};
    std::vector<uint8_t> slaves{0x28};  // 7-bit addresses where the chips answer
    uint32_t version = 0x050A050A;      // the library's version word: own version, binding version it needs
    int32_t find_status = 0;            // non-zero: listing the adapters fails with this status
    bool never_ready = false;           // the slaves never have a reply ready
    uint32_t header_length = 0;         // non-zero: every reply header states this frame length
    uint32_t short_write = 0;           // non-zero: every write reports this many bytes fewer
    int32_t read_status = 0;            // non-zero: every read fails with this status
    uint32_t read_status_ms = 0;        // how long such a failing read takes (0: its bus time)
    bool pace = true;                   // transfers take their bus time at the bit rate (9 bits a byte)
};

}  // namespace kestrum_sim
