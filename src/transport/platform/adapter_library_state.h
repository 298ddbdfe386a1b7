// What loading the I2C adapter's library keeps: the handle, the symbols
// looked up and the loader's search folders. Part of the host record.
#pragma once

#include <cstddef>

constexpr size_t ADAPTER_SYMBOL_COUNT = 12;

struct adapter_library_state {
    bool tried;          // a load was attempted (it is tried once per process)
    void* handle;        // null when no file loaded
    bool version_known;  // the version was asked
    int refusal;         // 0, or the status every call fails with for the version
    bool looked_up[ADAPTER_SYMBOL_COUNT];
    void* address[ADAPTER_SYMBOL_COUNT];
    alignas(16) unsigned char search_folders[16384];  // the loader's list of search folders
};
