#include "front_end/port_word.h"

#include "protocol/port_syntax.h"

namespace {

constexpr uint32_t I2C_DEVICE_BASE = 0x1000;

}  // namespace

int read_port_word(const char* word, port_arg& port) {
    port_word_fields fields{};
    // A word no transport can open (u300) still parses: opening it says why.
    if (read_port_word_fields(word, fields) == PORT_WORD_MALFORMED) {
        return 2;
    }
    port.name = word;
    port.transport = static_cast<int32_t>(fields.transport);
    port.auto_detect = fields.automatic;
    port.devIdx = 0;
    if (fields.automatic != 0) {
        return 0;
    }
    // Ethernet ports are read in full when the transport opens.
    if (fields.transport == TRANSPORT_UART) {
        // A URL's key stands in bits 16-30, as the transport's device index has it.
        port.devIdx = (fields.address & 0xFF) | (static_cast<uint32_t>(fields.stream_key) << 16);
    } else if (fields.transport == TRANSPORT_I2C) {
        port.devIdx = I2C_DEVICE_BASE + (fields.adapter & 0x0F) * 256 + (fields.address & 0xFF);
    }
    return 0;
}
