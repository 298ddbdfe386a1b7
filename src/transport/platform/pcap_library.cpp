#include "transport/platform/pcap_library.h"

#include <dlfcn.h>

#include "common/console.h"
#include "transport/host_record.h"

namespace {

constexpr const char* const LIBRARY_FILES[] = {"libpcap.so.0.8", "libpcap.so.1"};

pcap_library_state& loaded() {
    return host().pcap;
}

// Resolves one function by name into `slot`. False when it is missing.
template <typename Function>
bool resolve(void* library, const char* name, Function& slot) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        return false;
    }
    // The slot's own type supplies the cast, so name and member must be paired correctly in the
    // list below; the compiler cannot detect a mismatch.
    slot = reinterpret_cast<Function>(symbol);
    return true;
}

bool resolve_all(void* library, pcap_functions& f) {
    // Stops at the first missing function, leaving the later members null.
    return resolve(library, "pcap_findalldevs", f.findalldevs) &&
           resolve(library, "pcap_freealldevs", f.freealldevs) && resolve(library, "pcap_create", f.create) &&
           resolve(library, "pcap_set_timeout", f.set_timeout) &&
           resolve(library, "pcap_set_promisc", f.set_promisc) &&
           resolve(library, "pcap_set_immediate_mode", f.set_immediate_mode) &&
           resolve(library, "pcap_set_snaplen", f.set_snaplen) &&
           resolve(library, "pcap_set_buffer_size", f.set_buffer_size) &&
           resolve(library, "pcap_activate", f.activate) && resolve(library, "pcap_setnonblock", f.setnonblock) &&
           resolve(library, "pcap_get_selectable_fd", f.get_selectable_fd) &&
           resolve(library, "pcap_sendpacket", f.sendpacket) && resolve(library, "pcap_next_ex", f.next_ex) &&
           resolve(library, "pcap_geterr", f.geterr) && resolve(library, "pcap_statustostr", f.statustostr) &&
           resolve(library, "pcap_close", f.close);
}

}  // namespace

const pcap_functions* pcap_library(const console_out& out) {
    if (loaded().loaded.load(std::memory_order_acquire)) {
        return &loaded().functions;
    }
    const host_scope held;
    if (loaded().loaded.load(std::memory_order_relaxed)) {
        return &loaded().functions;
    }
    for (const char* file : LIBRARY_FILES) {
        void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            continue;
        }
        pcap_functions functions{};
        if (resolve_all(library, functions)) {
            loaded().functions = functions;
            loaded().loaded.store(true, std::memory_order_release);
            return &loaded().functions;
        }
        dlclose(library);
    }
    out_printf(out, "Failed to load libpcap\n");
    return nullptr;
}

bool pcap_library_loaded() {
    return loaded().loaded.load(std::memory_order_acquire);
}
