#include "commands/ports_command.h"

#include <cstdio>
#include <cstring>

#include "commands/run_report.h"
#include "common/console.h"
#include "transport/device_list.h"
#include "transport/transport_media.h"

namespace {

// One list per medium, in the order of the media; large, so kept out of the stack.
device_list g_lists[TRANSPORT_MEDIUM_COUNT];

}  // namespace

int ports_command() {
    constexpr size_t LISTING_COUNT = TRANSPORT_MEDIUM_COUNT;
    size_t counts[LISTING_COUNT] = {};
    int status = 0;
    for (size_t i = 0; i < LISTING_COUNT; ++i) {
        const transport_medium& medium = *transport_media[i];
        // The caller clears the list before every enumeration.
        memset(g_lists[i], 0, sizeof g_lists[i]);
        const int listed = medium.enumerate(console_out{}, g_lists[i], counts[i]);
        if (listed != 0) {
            console_printf("%s", medium.listing_failure);
        }
        if (medium.decides_ports_status) {
            status = listed;
        }
    }
    // Only a listing that decides the status fails the run.
    if (run_record* record = tool_record(); record != nullptr && status != 0) {
        record_failure(record->error, RECORD_STAGE_LISTING);
    }

    console_printf("%-15s  %-50s  %s\n", "port", "name", "description");
    console_printf("--------------------------------------------------------------------------------\n");
    for (size_t i = 0; i < LISTING_COUNT; ++i) {
        for (size_t j = 0; j < counts[i] && j < DEVICE_LIST_CAPACITY; ++j) {
            const device_list_entry& entry = g_lists[i][j];
            char port[DEVICE_TEXT_SIZE];
            int n = transport_media[i]->takes_dest_mac ? snprintf(port, sizeof port, "%s-<dest-mac>", entry.port)
                                         : snprintf(port, sizeof port, "%s", entry.port);
            if (n <= 0) {
                continue;
            }
            console_printf("%-15s  %-50s  %s\n", port, entry.name, entry.description);
        }
    }
    return status;
}
