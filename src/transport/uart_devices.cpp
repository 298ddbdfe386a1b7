/*
 * Lists serial ports through a callback. uart_get_devices_under zeroes the count and gives
 * list_serial_ports the function add_port with a filling, which carries the caller's list, count
 * and output; add_port writes the entry at the position count holds, then raises it.
 */
#include "transport/uart_devices.h"

#include <cstdio>

#include "common/console.h"

namespace {

struct filling {
    device_list* list;
    size_t* count;
    const console_out* out;
};

bool add_port(const serial_port_info& port, void* context) {
    filling& fill = *static_cast<filling*>(context);
    // Checked before the write, so the entries already listed stay when one port too many turns
    // up.
    if (*fill.count >= DEVICE_LIST_CAPACITY) {
        out_printf(*fill.out, "Count of available Uart devices exceeds the output buffer size (%zu) \n",
                       DEVICE_LIST_CAPACITY);
        return false;
    }
    device_list_entry& entry = (*fill.list)[*fill.count];
    snprintf(entry.port, sizeof entry.port, "u%u", static_cast<unsigned>(port.number));
    // snprintf cuts a text that is too long for its field.
    snprintf(entry.name, sizeof entry.name, "%s", port.name);
    snprintf(entry.description, sizeof entry.description, "%s", port.description);
    ++*fill.count;
    return true;
}

}  // namespace

int uart_get_devices_under(const console_out& out, const serial_roots& roots, device_list& list, size_t& count) {
    count = 0;
    filling fill{&list, &count, &out};
    list_serial_ports(roots, add_port, &fill);
    return 0;
}

int ex_uart_get_devices(const console_out& out, device_list& list, size_t& count) {
    return uart_get_devices_under(out, current_serial_roots(), list, count);
}
