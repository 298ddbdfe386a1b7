#include "transport/device_enumeration.h"

#include <cstdio>
#include <cstring>

#include "transport/eth_devices.h"
#include "transport/i2c_devices.h"
#include "transport/transport_table.h"
#include "transport/uart_devices.h"

void append_port_suffix(device_list& list, size_t count, const char* port_argument) {
    const char* hyphen = port_argument != nullptr ? strchr(port_argument, '-') : nullptr;
    if (hyphen == nullptr) {
        return;
    }
    for (size_t i = 0; i < count && i < DEVICE_LIST_CAPACITY; ++i) {
        char* port = list[i].port;
        size_t length = strnlen(port, DEVICE_TEXT_SIZE - 1);
        snprintf(port + length, DEVICE_TEXT_SIZE - length, "-%s", hyphen + 1);
    }
}

int enumerate_devices(uint32_t type, device_list& list, size_t& count, const char* port_argument) {
    count = 0;
    switch (type) {
        case TRANSPORT_UART:
            return ex_uart_get_devices(list, count);
        case TRANSPORT_I2C:
            return ex_i2c_get_devices(list, count);
        case TRANSPORT_ETHERNET: {
            const int status = ex_eth_get_devices(list, count);
            if (status == 0) {
                append_port_suffix(list, count, port_argument);
            }
            return status;
        }
        default:
            return 2;
    }
}
