// The USB-to-I2C adapter's vendor library, loaded at run time. The library
// (aardvark.so) is looked for only when an I2C command first needs it: in the
// directory of the kestrum executable, then by the system's library search,
// never in the working directory. Each entry point below forwards to the
// library's C symbol of the same meaning, resolved by name once and kept.
//
// Every entry point returns the library's result, or a negative status of the
// binding: ADAPTER_NOT_LOADED when the library is not loaded,
// ADAPTER_FUNCTION_NOT_FOUND when the library lacks the symbol,
// ADAPTER_INCOMPATIBLE when its version does not suit this binding.
#pragma once

#include <cstdint>

constexpr int ADAPTER_NOT_LOADED = -1;
constexpr int ADAPTER_FUNCTION_NOT_FOUND = -3;
constexpr int ADAPTER_INCOMPATIBLE = -4;

// The file name of the library on this platform.
constexpr const char* ADAPTER_LIBRARY_NAME = "aardvark.so";

// This binding's version, and the lowest library version it works with.
constexpr uint16_t ADAPTER_BINDING_VERSION = 0x050A;
constexpr uint16_t ADAPTER_LOWEST_LIBRARY_VERSION = 0x050A;

// Arguments the transport passes.
constexpr int ADAPTER_CONFIG_SPI_I2C = 3;
constexpr uint8_t ADAPTER_PULLUP_BOTH = 3;
constexpr uint8_t ADAPTER_TARGET_POWER_BOTH = 3;
constexpr int ADAPTER_I2C_NO_FLAGS = 0;
constexpr uint16_t ADAPTER_PORT_NOT_FREE = 0x8000;  // device word: in use by another program

// Whether a library reporting `version` (bits 31-16 its own version, bits
// 15-0 the lowest binding version it requires) is accepted.
[[nodiscard]] constexpr bool adapter_version_compatible(uint32_t version) {
    return (version >> 16) >= ADAPTER_LOWEST_LIBRARY_VERSION && (version & 0xFFFFu) <= ADAPTER_BINDING_VERSION;
}

// Loads the library if that was not tried yet. True when it is loaded (it may
// still be refused for its version: the entry points then fail).
[[nodiscard]] bool adapter_library_load();

[[nodiscard]] int adapter_find_devices(int num_devices, uint16_t* devices, int num_ids, uint32_t* unique_ids);
// The library's text for a status, or null.
[[nodiscard]] const char* adapter_status_string(int status);
[[nodiscard]] int adapter_open(int port_number);
[[nodiscard]] int adapter_close(int handle);
[[nodiscard]] int adapter_configure(int handle, int config);
[[nodiscard]] int adapter_i2c_pullup(int handle, uint8_t mask);
[[nodiscard]] int adapter_target_power(int handle, uint8_t mask);
[[nodiscard]] int adapter_i2c_bitrate(int handle, int bitrate_khz);
[[nodiscard]] int adapter_i2c_bus_timeout(int handle, uint16_t timeout_ms);
// The count of bytes written, or a status.
[[nodiscard]] int adapter_i2c_write(int handle, uint16_t slave_address, int flags, uint16_t num_bytes,
                                    const uint8_t* data_out);
// 0 with num_read bytes in data_in (at most num_bytes), or a status.
[[nodiscard]] int adapter_i2c_read(int handle, uint16_t slave_address, int flags, uint16_t num_bytes,
                                   uint8_t* data_in, uint16_t& num_read);
