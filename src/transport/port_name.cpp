#include "transport/port_name.h"

#include <cstring>

#include "common/console.h"
#include "protocol/port_syntax.h"
#include "transport/device_index.h"

namespace {

constexpr size_t MAX_DECIMAL_DIGITS = 8;
constexpr uint32_t MAX_PORT_FIELD = 255;

// A decimal field of a port name: at most 8 digits and at most 255 (no digits: 0).
bool small_decimal(const decimal_part& part, uint32_t& value) {
    value = part.value;
    return part.digits <= MAX_DECIMAL_DIGITS && part.value <= MAX_PORT_FIELD;
}

bool split_port_name(const char* name, port_name_fields& fields) {
    fields = {};
    if (name == nullptr) {
        return false;
    }
    port_word_parts parts{};
    split_port_word(name, parts);
    switch (parts.transport) {
        case TRANSPORT_UART:
            fields.transport = TRANSPORT_UART;
            return small_decimal(parts.number, fields.address);
        case TRANSPORT_I2C:
            fields.transport = TRANSPORT_I2C;
            // At least one address digit.
            if (parts.address_digits == 0) {
                return false;
            }
            fields.address = parts.address;
            return !parts.adapter_given || small_decimal(parts.adapter, fields.adapter);
        case TRANSPORT_ETHERNET:
            fields.transport = TRANSPORT_ETHERNET;
            if (!small_decimal(parts.number, fields.adapter)) {
                return false;
            }
            if (parts.mac_given) {
                fields.dest_mac_given = 1;
                memcpy(fields.dest_mac, parts.mac, sizeof fields.dest_mac);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

int parse_port_name(const char* name, port_name_fields& fields) {
    if (!split_port_name(name, fields)) {
        console_printf("Cannot parse port name '%s'\n", name != nullptr ? name : "");
        return 2;
    }
    return 0;
}

uint32_t port_name_devidx(const port_name_fields& fields) {
    switch (fields.transport) {
        case TRANSPORT_UART:
            return make_devidx(TRANSPORT_UART, 0, fields.address);
        case TRANSPORT_I2C:
            return make_devidx(TRANSPORT_I2C, fields.adapter, fields.address);
        default:
            return make_devidx(TRANSPORT_ETHERNET, fields.adapter, 0);
    }
}
