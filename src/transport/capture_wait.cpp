/*
 * Picks the descriptor to watch from the port's state and passes the blocking, the stop signals
 * and the receive step on to the platform layer and the port's medium.
 */
#include "transport/capture_wait.h"

#include "transport/platform/stop_signals.h"
#include "transport/transport_media.h"

capture_stop_scope::capture_stop_scope() {
    enter_stop_signals();
}

capture_stop_scope::~capture_stop_scope() {
    leave_stop_signals();
}

bool capture_stop_requested() {
    return stop_signal_received();
}

void capture_wait(const port_object* port, uint32_t timeout_ms) {
    int fd = -1;
    const transport_medium* medium = port != nullptr && port->in_use != 0 ? port->medium : nullptr;
    // A medium without input_descriptor, as in Ethernet's row, leaves fd at -1.
    if (medium != nullptr && medium->input_descriptor != nullptr && port->is_open != 0) {
        fd = medium->input_descriptor(*port);
    }
    wait_for_input_or_stop(fd, timeout_ms);
}

int capture_receive(port_object* port) {
    if (port == nullptr || port->in_use == 0 || port->medium == nullptr) {
        return 2;
    }
    return port->medium->receive != nullptr ? port->medium->receive(*port) : 0;
}
