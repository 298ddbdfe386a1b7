#include "front_end/port_word.h"

#include <cstring>

#include "protocol/port_syntax.h"

namespace {

constexpr size_t MAX_DECIMAL_PART = 8;
constexpr uint32_t I2C_DEVICE_BASE = 0x1000;

// A decimal part the data model holds: at most 8 characters to the word's end.
bool fits(const decimal_part& part) {
    return part.text_length <= MAX_DECIMAL_PART;
}

}  // namespace

int read_port_word(const char* word, port_arg& port) {
    if (strlen(word) < 2) {
        return 2;
    }
    port_word_parts parts{};
    split_port_word(word, parts);
    port.name = word;
    port.auto_detect = 0;
    port.devIdx = 0;
    switch (parts.transport) {
        case TRANSPORT_I2C:
            port.transport = TRANSPORT_I2C;
            if (parts.automatic) {
                port.auto_detect = 1;
                return 0;
            }
            if (parts.adapter_given && (parts.adapter.text_length == 0 || !fits(parts.adapter))) {
                return 2;
            }
            port.devIdx = I2C_DEVICE_BASE + ((parts.adapter_given ? parts.adapter.value : 0) & 0x0F) * 256 +
                          (parts.address & 0xFF);
            return 0;
        case TRANSPORT_UART:
            port.transport = TRANSPORT_UART;
            if (parts.automatic) {
                port.auto_detect = 1;
                return 0;
            }
            if (!fits(parts.number)) {
                return 2;
            }
            port.devIdx = parts.number.value & 0xFF;
            return 0;
        case TRANSPORT_ETHERNET:
            port.transport = TRANSPORT_ETHERNET;
            port.auto_detect = parts.automatic ? 1 : 0;
            return 0;
        default:
            return 2;
    }
}
