#include "protocol/port_syntax.h"

#include <cstring>

#include "common/bytes.h"
#include "protocol/zeq_types.h"

namespace {

constexpr size_t VALUE_DIGITS = 9;  // more than any reader accepts, fewer than overflow 32 bits
constexpr size_t I2C_ADDRESS_DIGITS = 2;
constexpr size_t ETH_MAC_WORD_LENGTH = 15;  // "e<d>-" and 12 hex digits
constexpr size_t MAX_DECIMAL_PART = 8;      // characters of a decimal part the data model holds
constexpr uint32_t MAX_PORT_FIELD = 255;

// Digits past the ninth are counted but leave the value alone, and text_length runs to the end of
// the word whatever follows the digits. "12ab" gives value 12, digits 2, text_length 4.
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
    // The position in PORT_LETTERS is the transport number, so the order of the letters must match
    // the TRANSPORT_ constants.
    for (size_t type = 0; type < sizeof PORT_LETTERS; ++type) {
        if (PORT_LETTERS[type] == letter) {
            return static_cast<int32_t>(type);
        }
    }
    return -1;
}

// A decimal part that fits the data model: at most 8 characters to the word's end.
bool fits(const decimal_part& part) {
    return part.text_length <= MAX_DECIMAL_PART;
}

// A decimal field a transport can open: at most 8 digits and at most 255.
bool in_range(const decimal_part& part) {
    // The digit count matters beside the value: "0000000001" reads as 0 because its tenth digit is
    // dropped, and only its length refuses it.
    return part.digits <= MAX_DECIMAL_PART && part.value <= MAX_PORT_FIELD;
}

port_word_verdict verdict(bool well_formed, bool openable) {
    // A malformed word is reported as such even when its number is in range.
    return !well_formed ? PORT_WORD_MALFORMED : openable ? PORT_WORD_OPENABLE : PORT_WORD_OUT_OF_RANGE;
}

struct stream_scheme {
    const char* prefix;
    stream_kind kind;
};

constexpr stream_scheme STREAM_SCHEMES[] = {
    {"rfc2217://", STREAM_RFC2217},
    {"socket://", STREAM_TCP},
};

constexpr size_t MAX_TCP_PORT_DIGITS = 5;
constexpr uint32_t MAX_TCP_PORT = 65535;

bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool is_ipv6_character(char c) {
    return hex_digit_value(c) >= 0 || c == ':' || c == '.';
}

// FNV-1a of the word, folded to 15 bits that are never all 0.
uint16_t stream_key_of(const char* word) {
    uint32_t hash = 2166136261u;
    for (const char* c = word; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
    }
    return static_cast<uint16_t>(hash % 0x7FFFu + 1u);
}

}  // namespace

stream_kind stream_scheme_of(const char* word) {
    for (const stream_scheme& scheme : STREAM_SCHEMES) {
        if (strncmp(word, scheme.prefix, strlen(scheme.prefix)) == 0) {
            return scheme.kind;
        }
    }
    return STREAM_SERIAL;
}

const char* stream_scheme_text(stream_kind kind) {
    for (const stream_scheme& scheme : STREAM_SCHEMES) {
        if (scheme.kind == kind) {
            return scheme.prefix;
        }
    }
    return "";
}

port_word_verdict read_stream_address(const char* word, stream_address& address) {
    address = {};
    const stream_kind kind = stream_scheme_of(word);
    if (kind == STREAM_SERIAL) {
        return PORT_WORD_MALFORMED;
    }
    address.kind = kind;
    const char* host = strstr(word, "://") + 3;
    const char* host_end = nullptr;
    const char* colon = nullptr;
    if (*host == '[') {
        ++host;
        host_end = host;
        while (is_ipv6_character(*host_end)) {
            ++host_end;
        }
        if (*host_end != ']' || host_end[1] != ':') {
            return PORT_WORD_MALFORMED;
        }
        colon = host_end + 1;
    } else {
        host_end = host;
        while (is_name_character(*host_end)) {
            ++host_end;
        }
        if (*host_end != ':') {
            return PORT_WORD_MALFORMED;
        }
        colon = host_end;
    }
    const size_t host_length = static_cast<size_t>(host_end - host);
    if (host_length == 0 || host_length >= STREAM_HOST_SIZE) {
        return PORT_WORD_MALFORMED;
    }
    memcpy(address.host, host, host_length);
    address.host[host_length] = '\0';
    const decimal_part port = read_decimal(colon + 1);
    if (port.digits == 0 || port.digits != port.text_length) {
        return PORT_WORD_MALFORMED;
    }
    address.port = port.value;
    return verdict(true, port.digits <= MAX_TCP_PORT_DIGITS && port.value >= 1 && port.value <= MAX_TCP_PORT);
}

void split_port_word(const char* word, port_word_parts& parts) {
    parts = {};
    if (stream_scheme_of(word) != STREAM_SERIAL) {
        parts.transport = TRANSPORT_UART;  // its parts are read by read_stream_address
        return;
    }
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

port_word_verdict read_port_word_fields(const char* word, port_word_fields& fields) {
    fields = {};
    if (stream_scheme_of(word) != STREAM_SERIAL) {
        fields.transport = TRANSPORT_UART;
        fields.stream_key = stream_key_of(word);
        return read_stream_address(word, fields.stream);
    }
    port_word_parts parts{};
    split_port_word(word, parts);
    if (parts.transport < 0 || strlen(word) < 2) {
        return PORT_WORD_MALFORMED;
    }
    fields.transport = static_cast<uint32_t>(parts.transport);
    fields.automatic = parts.automatic ? 1 : 0;
    switch (parts.transport) {
        case TRANSPORT_UART:
            fields.address = parts.number.value;
            return verdict(parts.automatic || fits(parts.number), in_range(parts.number));
        case TRANSPORT_I2C: {
            fields.address = parts.address;
            fields.adapter = parts.adapter_given ? parts.adapter.value : 0;
            const bool adapter_fits = !parts.adapter_given || (parts.adapter.text_length > 0 && fits(parts.adapter));
            return verdict(parts.automatic || adapter_fits,
                           parts.address_digits > 0 && (!parts.adapter_given || in_range(parts.adapter)));
        }
        case TRANSPORT_ETHERNET:
            fields.adapter = parts.number.value;
            if (parts.mac_given) {
                fields.dest_mac_given = 1;
                memcpy(fields.dest_mac, parts.mac, sizeof fields.dest_mac);
            }
            return verdict(true, in_range(parts.number));
        default:
            return PORT_WORD_MALFORMED;
    }
}
