#include "transport/port_name.h"

#include <cstring>

#include "common/bytes.h"
#include "common/console.h"
#include "transport/device_index.h"

namespace {

constexpr size_t MAX_DECIMAL_DIGITS = 8;
constexpr uint32_t MAX_PORT_FIELD = 255;

// Reads a decimal number up to the first non-digit (none: 0). False when it
// has more than 8 digits or exceeds 255.
bool read_small_decimal(const char* text, uint32_t& value) {
    value = 0;
    size_t digits = 0;
    for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        if (digits == MAX_DECIMAL_DIGITS) {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
    }
    return value <= MAX_PORT_FIELD;
}

bool split_port_name(const char* name, port_name_fields& fields) {
    fields = {};
    if (name == nullptr) {
        return false;
    }
    size_t length = strlen(name);
    switch (name[0]) {
        case 'u':
            fields.transport = TRANSPORT_UART;
            return read_small_decimal(name + 1, fields.address);
        case 'i': {
            fields.transport = TRANSPORT_I2C;
            // The address is the two characters after the letter, read as hex
            // up to the first non-hex character; at least one digit.
            int digits = 0;
            for (size_t i = 1; i <= 2 && i < length; ++i) {
                int d = hex_digit_value(name[i]);
                if (d < 0) break;
                fields.address = fields.address * 16 + static_cast<uint32_t>(d);
                ++digits;
            }
            if (digits == 0) {
                return false;
            }
            if (length > 3 && name[3] == '-') {
                return read_small_decimal(name + 4, fields.adapter);
            }
            return true;
        }
        case 'e': {
            fields.transport = TRANSPORT_ETHERNET;
            if (!read_small_decimal(name + 1, fields.adapter)) {
                return false;
            }
            // "e<d>-<12 hex digits>": pairs high digit first, up to the first
            // pair that is not hex; the rest stays 0.
            if (length == 15 && name[2] == '-') {
                fields.dest_mac_given = 1;
                for (size_t i = 0; i < 6; ++i) {
                    int high = hex_digit_value(name[3 + 2 * i]);
                    int low = hex_digit_value(name[4 + 2 * i]);
                    if (high < 0 || low < 0) break;
                    fields.dest_mac[i] = static_cast<uint8_t>(high * 16 + low);
                }
            }
            return true;
        }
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
