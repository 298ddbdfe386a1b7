#include "transport/capture_wait.h"

#include <new>

#include "transport/platform/stop_signals.h"
#include "transport/transport_media.h"

namespace {

// The signal scope of the running capture, made in place so that nothing is
// constructed or registered at start.
alignas(stop_signal_scope) constinit unsigned char g_scope_storage[sizeof(stop_signal_scope)];
constinit int g_scope_depth = 0;

}  // namespace

capture_stop_scope::capture_stop_scope() {
    if (g_scope_depth++ == 0) {
        new (g_scope_storage) stop_signal_scope();
    }
}

capture_stop_scope::~capture_stop_scope() {
    if (--g_scope_depth == 0) {
        std::launder(reinterpret_cast<stop_signal_scope*>(g_scope_storage))->~stop_signal_scope();
    }
}

bool capture_stop_requested() {
    return stop_signal_received();
}

void capture_wait(const transport_slot* slot, uint32_t timeout_ms) {
    int fd = -1;
    const transport_medium* medium = slot != nullptr ? medium_of_type(devidx_type(slot->devIdx)) : nullptr;
    if (medium != nullptr && medium->input_descriptor != nullptr && slot->is_open != 0) {
        fd = medium->input_descriptor(slot->devIdx);
    }
    wait_for_input_or_stop(fd, timeout_ms);
}

int capture_receive(transport_slot* slot) {
    if (slot == nullptr) {
        return 2;
    }
    const transport_medium* medium = medium_of_type(devidx_type(slot->devIdx));
    if (medium == nullptr) {
        return 2;
    }
    return medium->receive != nullptr ? medium->receive(slot) : 0;
}
