#include "front_end/port_word.h"

#include <cctype>
#include <cstring>

#include "common/bytes.h"

namespace {

constexpr size_t MAX_DECIMAL_PART = 8;
constexpr uint32_t I2C_DEVICE_BASE = 0x1000;

// Reads the decimal part of a port word: digits up to the first non-digit, no
// digits give 0. False when the part is longer than the data model allows.
bool read_decimal_part(const char* text, uint32_t& value) {
    if (strlen(text) > MAX_DECIMAL_PART) {
        return false;
    }
    value = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    }
    return true;
}

int read_i2c_port(const char* word, port_arg& port) {
    // At most two hexadecimal digits of slave address after the "i".
    uint32_t address = 0;
    for (size_t i = 1; i <= 2; ++i) {
        int digit = hex_digit_value(word[i]);
        if (digit < 0) break;
        address = address * 16 + static_cast<uint32_t>(digit);
    }
    uint32_t adapter = 0;
    if (word[2] != '\0' && word[3] == '-') {
        const char* rest = word + 4;
        if (*rest == '\0' || !read_decimal_part(rest, adapter)) {
            return 2;
        }
    }
    port.devIdx = I2C_DEVICE_BASE + (adapter & 0x0F) * 256 + (address & 0xFF);
    return 0;
}

}  // namespace

int read_port_word(const char* word, port_arg& port) {
    if (strlen(word) < 2) {
        return 2;
    }
    port.name = word;
    port.auto_detect = 0;
    port.devIdx = 0;
    bool automatic = word[1] == 'a';
    switch (word[0]) {
        case 'i':
            port.transport = TRANSPORT_I2C;
            if (automatic) {
                port.auto_detect = 1;
                return 0;
            }
            return read_i2c_port(word, port);
        case 'u': {
            port.transport = TRANSPORT_UART;
            if (automatic) {
                port.auto_detect = 1;
                return 0;
            }
            uint32_t number = 0;
            if (!read_decimal_part(word + 1, number)) {
                return 2;
            }
            port.devIdx = number & 0xFF;
            return 0;
        }
        case 'e':
            port.transport = TRANSPORT_ETHERNET;
            port.auto_detect = automatic ? 1 : 0;
            return 0;
        default:
            return 2;
    }
}
