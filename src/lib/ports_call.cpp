// kestrum_ports: the rows of PORTS as records, with the MAC of every
// Ethernet interface.
#include <cstring>

#include "common/console.h"
#include "lib/session.h"
#include "transport/device_list.h"
#include "transport/eth_devices.h"
#include "transport/i2c_devices.h"
#include "transport/platform/netif_linux.h"
#include "transport/uart_devices.h"

namespace {

struct listing {
    int (*enumerate)(device_list& list, size_t& count);
    int32_t transport;
    const char* failure;  // what PORTS prints when the listing fails
};

constexpr listing LISTINGS[] = {
    {.enumerate = ex_uart_get_devices, .transport = KESTRUM_TRANSPORT_UART, .failure = "Failed to get Uart devices \n"},
    {.enumerate = ex_i2c_get_devices, .transport = KESTRUM_TRANSPORT_I2C, .failure = "Failed to get I2c devices \n"},
    {.enumerate = ex_eth_get_devices,
     .transport = KESTRUM_TRANSPORT_ETHERNET,
     .failure = "Failed to get Ethernet devices \n"},
};

device_list g_list;

void fill_row(const device_list_entry& entry, int32_t transport, kestrum_port& row) {
    row = kestrum_port{};
    copy_text(row.word, entry.port);
    copy_text(row.name, entry.name);
    copy_text(row.description, entry.description);
    row.transport = transport;
    netif_info info{};
    if (transport == KESTRUM_TRANSPORT_ETHERNET && netif_read(NETIF_SYSFS_ROOT, entry.name, info) &&
        info.address_length == sizeof row.mac) {
        row.has_mac = 1;
        memcpy(row.mac, info.mac, sizeof row.mac);
    }
}

}  // namespace

extern "C" KESTRUM_API int kestrum_ports(kestrum_port* ports, size_t capacity, size_t* count,
                                         kestrum_message_fn on_message, void* message_user) {
    if (count == nullptr || (ports == nullptr && capacity > 0)) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    *count = 0;
    call_scope scope(on_message, message_user);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    int status = KESTRUM_OK;
    for (const listing& each : LISTINGS) {
        memset(g_list, 0, sizeof g_list);
        size_t listed = 0;
        if (each.enumerate(g_list, listed) != 0) {
            console_printf("%s", each.failure);
            if (each.transport == KESTRUM_TRANSPORT_ETHERNET) {
                status = KESTRUM_ERROR_FAILED;
            }
        }
        for (size_t i = 0; i < listed && i < DEVICE_LIST_CAPACITY; ++i) {
            if (*count < capacity) {
                fill_row(g_list[i], each.transport, ports[*count]);
            }
            ++*count;
        }
    }
    return status;
}
