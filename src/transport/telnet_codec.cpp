#include "transport/telnet_codec.h"

namespace {

enum decoder_state : uint8_t {
    TELNET_DATA = 0,
    TELNET_AFTER_IAC = 1,
    TELNET_OPTION = 2,       // after WILL, WONT, DO or DONT
    TELNET_SUB = 3,          // inside SB ... IAC SE
    TELNET_SUB_AFTER_IAC = 4,
};

// RFC 2217 commands of the client, and their values.
constexpr uint8_t RFC2217_SET_BAUDRATE = 1;
constexpr uint8_t RFC2217_SET_DATASIZE = 2;
constexpr uint8_t RFC2217_SET_PARITY = 3;
constexpr uint8_t RFC2217_SET_STOPSIZE = 4;
constexpr uint8_t RFC2217_PARITY_NONE = 1;
constexpr uint8_t RFC2217_STOPSIZE_1 = 1;

bool accepted(uint8_t option) {
    return option == TELNET_BINARY || option == TELNET_COM_PORT_OPTION;
}

void answer_with(uint8_t (&answer)[TELNET_ANSWER_CAPACITY], size_t& length, uint8_t verb, uint8_t option) {
    if (length + 3 > TELNET_ANSWER_CAPACITY) {
        return;
    }
    answer[length++] = TELNET_IAC;
    answer[length++] = verb;
    answer[length++] = option;
}

// Refuses an option once: a server that asks again is not answered again,
// so that two parties never loop on it.
void refuse(telnet_client& client, uint8_t (&answer)[TELNET_ANSWER_CAPACITY], size_t& length, bool asked_do,
            uint8_t option) {
    uint8_t& bits = client.refused[asked_do ? 0 : 1][option / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (option % 8));
    if ((bits & bit) != 0) {
        return;
    }
    bits |= bit;
    answer_with(answer, length, asked_do ? TELNET_WONT : TELNET_DONT, option);
}

// An option command from the server. The client offered WILL and DO for the
// accepted options at connect, so the server's DO and WILL of those are its
// agreement and need no answer.
void take_option(telnet_client& client, uint8_t verb, uint8_t option, uint8_t (&answer)[TELNET_ANSWER_CAPACITY],
                 size_t& length) {
    switch (verb) {
        case TELNET_DO:
            if (option == TELNET_COM_PORT_OPTION) {
                client.com_port_agreed = true;
            }
            if (!accepted(option)) {
                refuse(client, answer, length, true, option);
            }
            break;
        case TELNET_WILL:
            if (!accepted(option)) {
                refuse(client, answer, length, false, option);
            }
            break;
        case TELNET_DONT:
            if (option == TELNET_COM_PORT_OPTION) {
                client.com_port_refused = true;
            }
            break;
        default:  // WONT: the server keeps the option off; nothing to answer
            break;
    }
}

size_t put_subnegotiation(uint8_t* out, size_t at, uint8_t command, const uint8_t* value, size_t value_length) {
    out[at++] = TELNET_IAC;
    out[at++] = TELNET_SB;
    out[at++] = TELNET_COM_PORT_OPTION;
    out[at++] = command;
    for (size_t i = 0; i < value_length; ++i) {
        out[at++] = value[i];
        if (value[i] == TELNET_IAC) {
            out[at++] = TELNET_IAC;
        }
    }
    out[at++] = TELNET_IAC;
    out[at++] = TELNET_SE;
    return at;
}

}  // namespace

void telnet_client_reset(telnet_client& client) {
    client = telnet_client{};
}

size_t telnet_offer(uint8_t* out, size_t capacity) {
    constexpr uint8_t OFFER[] = {
        TELNET_IAC, TELNET_WILL, TELNET_COM_PORT_OPTION, TELNET_IAC, TELNET_WILL,
        TELNET_BINARY, TELNET_IAC, TELNET_DO, TELNET_BINARY,
    };
    if (capacity < sizeof OFFER) {
        return 0;
    }
    for (size_t i = 0; i < sizeof OFFER; ++i) {
        out[i] = OFFER[i];
    }
    return sizeof OFFER;
}

size_t rfc2217_line_settings(uint32_t baud, uint8_t* out, size_t capacity) {
    constexpr size_t MOST = 4 * 6 + 2 * 4 + 2 * 3;  // four heads and tails, every value byte doubled
    if (capacity < MOST) {
        return 0;
    }
    const uint8_t rate[4] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                             static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
    const uint8_t data_size = 8;
    size_t at = put_subnegotiation(out, 0, RFC2217_SET_BAUDRATE, rate, sizeof rate);
    at = put_subnegotiation(out, at, RFC2217_SET_DATASIZE, &data_size, 1);
    at = put_subnegotiation(out, at, RFC2217_SET_PARITY, &RFC2217_PARITY_NONE, 1);
    return put_subnegotiation(out, at, RFC2217_SET_STOPSIZE, &RFC2217_STOPSIZE_1, 1);
}

size_t telnet_decode(telnet_client& client, uint8_t* bytes, size_t count, uint8_t (&answer)[TELNET_ANSWER_CAPACITY],
                     size_t& answer_length) {
    size_t data = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (client.state) {
            case TELNET_DATA:
                if (byte == TELNET_IAC) {
                    client.state = TELNET_AFTER_IAC;
                } else {
                    bytes[data++] = byte;
                }
                break;
            case TELNET_AFTER_IAC:
                if (byte == TELNET_IAC) {
                    bytes[data++] = TELNET_IAC;
                    client.state = TELNET_DATA;
                } else if (byte >= TELNET_WILL) {
                    client.verb = byte;
                    client.state = TELNET_OPTION;
                } else if (byte == TELNET_SB) {
                    client.state = TELNET_SUB;
                } else {
                    // NOP, GA, DM and the other commands of one byte carry nothing for us.
                    client.not_telnet = client.not_telnet || byte < TELNET_FIRST_COMMAND;
                    client.state = TELNET_DATA;
                }
                break;
            case TELNET_OPTION:
                take_option(client, client.verb, byte, answer, answer_length);
                client.state = TELNET_DATA;
                break;
            case TELNET_SUB:
                if (byte == TELNET_IAC) {
                    client.state = TELNET_SUB_AFTER_IAC;
                }
                break;
            default:  // TELNET_SUB_AFTER_IAC
                if (byte == TELNET_SE) {
                    client.state = TELNET_DATA;
                } else if (byte == TELNET_IAC) {
                    client.state = TELNET_SUB;
                } else {
                    client.not_telnet = true;
                    client.state = TELNET_DATA;
                }
                break;
        }
    }
    return data;
}

size_t telnet_escape(const uint8_t* data, size_t length, uint8_t* out, size_t capacity, size_t& out_length) {
    out_length = 0;
    size_t taken = 0;
    for (; taken < length; ++taken) {
        const size_t need = data[taken] == TELNET_IAC ? 2 : 1;
        if (out_length + need > capacity) {
            break;
        }
        out[out_length++] = data[taken];
        if (need == 2) {
            out[out_length++] = TELNET_IAC;
        }
    }
    return taken;
}
