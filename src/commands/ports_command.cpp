#include "commands/ports_command.h"

#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "transport/device_list.h"
#include "transport/eth_devices.h"
#include "transport/i2c_devices.h"
#include "transport/uart_devices.h"

namespace {

// One transport's part of the table: how its ports are listed, what a failed
// listing prints, and how its port column is written.
struct port_listing {
    int (*enumerate)(device_list& list, size_t& count);
    const char* failure;
    bool mac_hint;  // the port column shows that a destination MAC may follow
    bool decides_status;  // the command's status is this listing's
};

constexpr port_listing LISTINGS[] = {
    {.enumerate = ex_uart_get_devices, .failure = "Failed to get Uart devices \n", .mac_hint = false,
     .decides_status = false},
    {.enumerate = ex_i2c_get_devices, .failure = "Failed to get I2c devices \n", .mac_hint = false,
     .decides_status = false},
    {.enumerate = ex_eth_get_devices, .failure = "Failed to get Ethernet devices \n", .mac_hint = true,
     .decides_status = true},
};

// The listings' lists; large, so kept out of the stack.
device_list g_lists[sizeof LISTINGS / sizeof LISTINGS[0]];

}  // namespace

int ports_command() {
    constexpr size_t LISTING_COUNT = sizeof LISTINGS / sizeof LISTINGS[0];
    size_t counts[LISTING_COUNT] = {};
    int status = 0;
    for (size_t i = 0; i < LISTING_COUNT; ++i) {
        // The caller clears the list before every enumeration.
        memset(g_lists[i], 0, sizeof g_lists[i]);
        const int listed = LISTINGS[i].enumerate(g_lists[i], counts[i]);
        if (listed != 0) {
            console_printf("%s", LISTINGS[i].failure);
        }
        if (LISTINGS[i].decides_status) {
            status = listed;
        }
    }

    console_printf("%-15s  %-50s  %s\n", "port", "name", "description");
    console_printf("--------------------------------------------------------------------------------\n");
    for (size_t i = 0; i < LISTING_COUNT; ++i) {
        for (size_t j = 0; j < counts[i] && j < DEVICE_LIST_CAPACITY; ++j) {
            const device_list_entry& entry = g_lists[i][j];
            char port[DEVICE_TEXT_SIZE];
            int n = LISTINGS[i].mac_hint ? snprintf(port, sizeof port, "%s-<dest-mac>", entry.port)
                                         : snprintf(port, sizeof port, "%s", entry.port);
            if (n <= 0) {
                continue;
            }
            console_printf("%-15s  %-50s  %s\n", port, entry.name, entry.description);
        }
    }
    return status;
}
