// kestrum_ports: the rows of PORTS as records, with the MAC of every
// Ethernet interface.
#include <cstring>

#include "common/console.h"
#include "lib/session.h"
#include "transport/device_list.h"
#include "transport/eth_devices.h"
#include "transport/transport_media.h"

#include <new>

namespace {

void fill_row(const device_list_entry& entry, int32_t transport, kestrum_port& row) {
    row = kestrum_port{};
    copy_text(row.word, entry.port);
    copy_text(row.name, entry.name);
    copy_text(row.description, entry.description);
    row.transport = transport;
    // The MAC is looked up for Ethernet rows alone; has_mac stays 0 from the reset above if the
    // lookup fails.
    if (transport == KESTRUM_TRANSPORT_ETHERNET && eth_device_mac(entry.name, row.mac)) {
        row.has_mac = 1;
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
    // The call's own list: listings of several threads run side by side.
    auto* list = new (std::nothrow) device_list[1];
    if (list == nullptr) {
        return KESTRUM_ERROR_FAILED;
    }
    device_list& rows = list[0];
    // The media in PORTS order, each listed and reported as PORTS does.
    int status = KESTRUM_OK;
    for (size_t type = 0; type < TRANSPORT_MEDIUM_COUNT; ++type) {
        const transport_medium& medium = *transport_media[type];
        memset(rows, 0, sizeof rows);
        size_t listed = 0;
        if (medium.enumerate(scope.out, rows, listed) != 0) {
            out_printf(scope.out, "%s", medium.listing_failure);
            if (medium.decides_ports_status) {
                status = KESTRUM_ERROR_FAILED;
            }
        }
        for (size_t i = 0; i < listed && i < DEVICE_LIST_CAPACITY; ++i) {
            if (*count < capacity) {
                fill_row(rows[i], static_cast<int32_t>(type), ports[*count]);
            }
            ++*count;
        }
    }
    delete[] list;
    return status;
}
