#include "transport/platform/adapter_library.h"

#include "transport/host_record.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// The library's exported symbols, in the order of symbol_names.
enum adapter_symbol : int {
    SYM_VERSION,
    SYM_FIND_DEVICES,
    SYM_STATUS_STRING,
    SYM_OPEN,
    SYM_CLOSE,
    SYM_CONFIGURE,
    SYM_PULLUP,
    SYM_TARGET_POWER,
    SYM_BITRATE,
    SYM_BUS_TIMEOUT,
    SYM_WRITE,
    SYM_READ,
    SYM_COUNT,
};

constexpr const char* symbol_names[] = {
    "aa_c_version",         "c_aa_find_devices_ext", "c_aa_status_string",  "c_aa_open",
    "c_aa_close",           "c_aa_configure",        "c_aa_i2c_pullup",     "c_aa_target_power",
    "c_aa_i2c_bitrate",     "c_aa_i2c_bus_timeout",  "c_aa_i2c_write",      "c_aa_i2c_read_ext",
};
static_assert(sizeof symbol_names / sizeof symbol_names[0] == SYM_COUNT, "one name per symbol, in enum order");

using version_fn = uint32_t (*)();
using find_devices_fn = int (*)(int, uint16_t*, int, uint32_t*);
using status_string_fn = const char* (*)(int);
using handle_fn = int (*)(int);
using handle_int_fn = int (*)(int, int);
using handle_u8_fn = int (*)(int, uint8_t);
using handle_u16_fn = int (*)(int, uint16_t);
using write_fn = int (*)(int, uint16_t, int, uint16_t, const uint8_t*);
using read_fn = int (*)(int, uint16_t, int, uint16_t, uint8_t*, uint16_t*);

static_assert(SYM_COUNT == ADAPTER_SYMBOL_COUNT, "the host record has room for every symbol");

adapter_library_state& loaded() {
    return host().adapter;
}

// The directory of the running executable with the library's name, or false.
bool library_beside_executable(char (&path)[PATH_MAX]) {
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return false;
    }
    path[length] = '\0';
    char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        return false;
    }
    size_t directory = static_cast<size_t>(slash - path) + 1;
    size_t name = strlen(ADAPTER_LIBRARY_NAME);
    if (directory + name + 1 > sizeof path) {
        return false;
    }
    memcpy(path + directory, ADAPTER_LIBRARY_NAME, name + 1);
    return true;
}


// The loader's search folders for a library named without a slash
// (LD_LIBRARY_PATH, the program's run path, the default folders): false when
// they cannot be listed, else true with `count` folders in `folders`.
bool loader_search_folders(const Dl_serpath*& folders, unsigned& count) {
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (self == nullptr) {
        return false;
    }
    auto* info = reinterpret_cast<Dl_serinfo*>(loaded().search_folders);
    Dl_serinfo size{};
    bool listed = dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size <= sizeof loaded().search_folders;
    if (listed) {
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        listed = dlinfo(self, RTLD_DI_SERINFO, info) == 0;
    }
    (void)dlclose(self);
    folders = reinterpret_cast<const Dl_serpath*>(loaded().search_folders + offsetof(Dl_serinfo, dls_serpath));
    count = listed ? info->dls_cnt : 0;
    return listed;
}

// Loads the library by the system's search: LD_LIBRARY_PATH, the loader
// cache, the default folders. A folder of that search that is not absolute
// (an empty, "." or relative entry of LD_LIBRARY_PATH) would be the working
// directory: then only the absolute folders are tried, each by its full
// path, and the loader cache is left out.
void* load_from_search_path() {
    const Dl_serpath* folders = nullptr;
    unsigned count = 0;
    if (!loader_search_folders(folders, count)) {
        return nullptr;
    }
    bool all_absolute = true;
    for (unsigned i = 0; i < count; ++i) {
        all_absolute = all_absolute && folders[i].dls_name[0] == '/';
    }
    if (all_absolute) {
        // A name without a slash: the loader's own search, cache included.
        return dlopen(ADAPTER_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    }
    char path[PATH_MAX];
    for (unsigned i = 0; i < count; ++i) {
        const char* folder = folders[i].dls_name;
        if (folder[0] != '/') {
            continue;
        }
        int length = snprintf(path, sizeof path, "%s/%s", folder, ADAPTER_LIBRARY_NAME);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
            continue;
        }
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            return handle;
        }
    }
    return nullptr;
}

void* symbol(adapter_symbol which) {
    if (!loaded().looked_up[which]) {
        loaded().looked_up[which] = true;
        loaded().address[which] = dlsym(loaded().handle, symbol_names[which]);
    }
    return loaded().address[which];
}

// 0 when calls may go to the library, else the status they fail with.
int usable() {
    const host_scope held;
    if (!adapter_library_load()) {
        return ADAPTER_NOT_LOADED;
    }
    if (!loaded().version_known) {
        loaded().version_known = true;
        auto version = reinterpret_cast<version_fn>(symbol(SYM_VERSION));
        if (version == nullptr) {
            loaded().refusal = ADAPTER_FUNCTION_NOT_FOUND;
        } else if (!adapter_version_compatible(version())) {
            loaded().refusal = ADAPTER_INCOMPATIBLE;
        }
    }
    return loaded().refusal;
}

// The resolved symbol as type F, or null with `status` set.
template <typename F>
F entry(adapter_symbol which, int& status) {
    const host_scope held;
    status = usable();
    if (status != 0) {
        return nullptr;
    }
    auto function = reinterpret_cast<F>(symbol(which));
    if (function == nullptr) {
        status = ADAPTER_FUNCTION_NOT_FOUND;
    }
    return function;
}

}  // namespace

bool adapter_library_load() {
    const host_scope held;
    if (!loaded().tried) {
        loaded().tried = true;
        char path[PATH_MAX];
        if (library_beside_executable(path)) {
            loaded().handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        }
        if (loaded().handle == nullptr) {
            loaded().handle = load_from_search_path();
        }
    }
    return loaded().handle != nullptr;
}

int adapter_find_devices(int num_devices, uint16_t* devices, int num_ids, uint32_t* unique_ids) {
    const host_scope held;
    int status = 0;
    auto function = entry<find_devices_fn>(SYM_FIND_DEVICES, status);
    return function != nullptr ? function(num_devices, devices, num_ids, unique_ids) : status;
}

const char* adapter_status_string(int status) {
    const host_scope held;
    int refused = 0;
    auto function = entry<status_string_fn>(SYM_STATUS_STRING, refused);
    return function != nullptr ? function(status) : nullptr;
}

int adapter_open(int port_number) {
    const host_scope held;
    int status = 0;
    auto function = entry<handle_fn>(SYM_OPEN, status);
    return function != nullptr ? function(port_number) : status;
}

int adapter_close(int handle) {
    const host_scope held;
    int status = 0;
    auto function = entry<handle_fn>(SYM_CLOSE, status);
    return function != nullptr ? function(handle) : status;
}

int adapter_configure(int handle, int config) {
    const host_scope held;
    int status = 0;
    auto function = entry<handle_int_fn>(SYM_CONFIGURE, status);
    return function != nullptr ? function(handle, config) : status;
}

int adapter_i2c_pullup(int handle, uint8_t mask) {
    const host_scope held;
    int status = 0;
    auto function = entry<handle_u8_fn>(SYM_PULLUP, status);
    return function != nullptr ? function(handle, mask) : status;
}

int adapter_target_power(int handle, uint8_t mask) {
    const host_scope held;
    int status = 0;
    auto function = entry<handle_u8_fn>(SYM_TARGET_POWER, status);
    return function != nullptr ? function(handle, mask) : status;
}

int adapter_i2c_bitrate(int handle, int bitrate_khz) {
    const host_scope held;
    int status = 0;
    auto function = entry<handle_int_fn>(SYM_BITRATE, status);
    return function != nullptr ? function(handle, bitrate_khz) : status;
}

int adapter_i2c_bus_timeout(int handle, uint16_t timeout_ms) {
    const host_scope held;
    int status = 0;
    auto function = entry<handle_u16_fn>(SYM_BUS_TIMEOUT, status);
    return function != nullptr ? function(handle, timeout_ms) : status;
}

int adapter_i2c_write(int handle, uint16_t slave_address, int flags, uint16_t num_bytes, const uint8_t* data_out) {
    const host_scope held;
    int status = 0;
    auto function = entry<write_fn>(SYM_WRITE, status);
    return function != nullptr ? function(handle, slave_address, flags, num_bytes, data_out) : status;
}

int adapter_i2c_read(int handle, uint16_t slave_address, int flags, uint16_t num_bytes, uint8_t* data_in,
                     uint16_t& num_read) {
    const host_scope held;
    num_read = 0;
    int status = 0;
    auto function = entry<read_fn>(SYM_READ, status);
    if (function == nullptr) {
        return status;
    }
    uint16_t count = 0;
    status = function(handle, slave_address, flags, num_bytes, data_in, &count);
    // A library must not claim more than was asked; the count is bounded so
    // that no caller copies past what it offered.
    num_read = count <= num_bytes ? count : num_bytes;
    return status;
}
