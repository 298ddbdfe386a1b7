// The Ethernet transport: ZEQ frames in raw Ethernet frames through the
// packet-capture library.
#include <cstring>

#include "common/console.h"
#include "transport/transport_media.h"

namespace {

int ethernet_attach(transport_slot& slot, const port_name_fields& fields, uint32_t /*bitrate*/) {
    slot.eth.interface_number = fields.adapter;
    memcpy(slot.eth.dest_mac, fields.dest_mac, sizeof slot.eth.dest_mac);
    console_printf("Ethernet transport is not available in this build\n");
    return 2;
}

}  // namespace

const transport_medium ethernet_medium{
    .name = "Ethernet",
    .attach = ethernet_attach,
};
