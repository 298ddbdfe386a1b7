#include "transport/capture_wait.h"

#include "transport/uart.h"

bool capture_stop_requested() {
    return stop_signal_received();
}

void capture_wait(const transport_slot* slot, uint32_t timeout_ms) {
    int fd = -1;
    if (slot != nullptr && slot->ops == &uart_transport_ops && slot->is_open != 0) {
        fd = uart_input_descriptor(slot->devIdx);
    }
    wait_for_input_or_stop(fd, timeout_ms);
}
