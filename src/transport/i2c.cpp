// The I2C transport: ZEQ frames written to and polled from an I2C slave
// through a USB-to-I2C host adapter.
#include "common/console.h"
#include "transport/transport_media.h"

namespace {

int i2c_attach(transport_slot& slot, const port_name_fields& fields, uint32_t /*bitrate*/) {
    slot.i2c_address = static_cast<uint8_t>(fields.address);
    slot.port_number = fields.adapter;
    console_printf("I2C transport is not available in this build\n");
    return 2;
}

}  // namespace

const transport_medium i2c_medium{
    .name = "I2C",
    .attach = i2c_attach,
};
