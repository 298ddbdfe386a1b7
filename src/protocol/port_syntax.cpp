#include "protocol/port_syntax.h"

#include <cstring>

#include "common/bytes.h"
#include "protocol/zeq_types.h"

namespace {

constexpr size_t VALUE_DIGITS = 9;  // more than any reader accepts, fewer than overflow 32 bits
constexpr size_t I2C_ADDRESS_DIGITS = 2;
constexpr size_t ETH_MAC_WORD_LENGTH = 15;  // "e<d>-" and 12 hex digits

decimal_part read_decimal(const char* text) {
    decimal_part part{.value = 0, .digits = 0, .text_length = strlen(text)};
    for (; text[part.digits] >= '0' && text[part.digits] <= '9'; ++part.digits) {
        if (part.digits < VALUE_DIGITS) {
            part.value = part.value * 10 + static_cast<uint32_t>(text[part.digits] - '0');
        }
    }
    return part;
}

int32_t transport_of_letter(char letter) {
    for (size_t type = 0; type < sizeof PORT_LETTERS; ++type) {
        if (PORT_LETTERS[type] == letter) {
            return static_cast<int32_t>(type);
        }
    }
    return -1;
}

}  // namespace

void split_port_word(const char* word, port_word_parts& parts) {
    parts = {};
    const size_t length = strlen(word);
    parts.transport = length > 0 ? transport_of_letter(word[0]) : -1;
    if (length == 0) {
        return;
    }
    parts.automatic = word[1] == 'a';
    parts.number = read_decimal(word + 1);
    for (size_t i = 1; i <= I2C_ADDRESS_DIGITS && i < length; ++i) {
        const int digit = hex_digit_value(word[i]);
        if (digit < 0) {
            break;
        }
        parts.address = parts.address * 16 + static_cast<uint32_t>(digit);
        ++parts.address_digits;
    }
    if (length > 3 && word[3] == '-') {
        parts.adapter_given = true;
        parts.adapter = read_decimal(word + 4);
    }
    if (length == ETH_MAC_WORD_LENGTH && word[2] == '-') {
        parts.mac_given = true;
        for (size_t i = 0; i < 6; ++i) {
            const int high = hex_digit_value(word[3 + 2 * i]);
            const int low = hex_digit_value(word[4 + 2 * i]);
            if (high < 0 || low < 0) {
                break;
            }
            parts.mac[i] = static_cast<uint8_t>(high * 16 + low);
        }
    }
}
