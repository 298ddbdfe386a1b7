// The syntax of a port word, read in one place for the command line and the
// transports: a medium's letter (PORT_LETTERS, compared as written), then
//   u<decimal>                 UART port number
//   i<hex>[<hex>][-<decimal>]  I2C slave address, adapter index
//   e<decimal>[-<12 hex>]      Ethernet interface number, destination MAC
// or "ua", "ia", "ea[-<mac>]" for automatic detection, or a byte stream on
// another host, in pyserial's spelling (a UART port like any other):
//   rfc2217://HOST:PORT        telnet with RFC 2217 port control
//   socket://HOST:PORT         raw TCP
// HOST a name, an IPv4 address or a bracketed IPv6 address. split_port_word
// hands the parts back as written; read_port_word_fields applies the one rule
// of what a port word may be, which the command line and the transports share.
#pragma once

#include <cstddef>
#include <cstdint>

// Decimal digits up to the first non-digit.
struct decimal_part {
    uint32_t value;      // of the first 9 digits
    size_t digits;       // digits read (all of them)
    size_t text_length;  // characters from the part's start to the end of the word
};

// What carries a UART port's bytes.
enum stream_kind : uint8_t {
    STREAM_SERIAL = 0,   // a serial device of this host (u<N>)
    STREAM_TCP = 1,      // socket://: the bytes as they are
    STREAM_RFC2217 = 2,  // rfc2217://: telnet, with the line set through RFC 2217
};
constexpr size_t STREAM_KIND_COUNT = STREAM_RFC2217 + 1;

constexpr size_t STREAM_HOST_SIZE = 256;  // a host name of 253 characters, or an IPv6 address

// Where a byte stream on another host is served.
struct stream_address {
    stream_kind kind;             // STREAM_TCP or STREAM_RFC2217
    char host[STREAM_HOST_SIZE];  // as written, without the brackets of an IPv6 address
    uint32_t port;                // TCP port, 1-65535 when openable
};

// The stream kind of the scheme `word` begins with ("rfc2217://",
// "socket://"), or STREAM_SERIAL when it begins with none.
[[nodiscard]] stream_kind stream_scheme_of(const char* word);

// The scheme of a stream kind as a URL begins with it ("rfc2217://"); "" for
// STREAM_SERIAL.
[[nodiscard]] const char* stream_scheme_text(stream_kind kind);

struct port_word_parts {
    int32_t transport;     // transport_type, or -1 when no medium has the letter
    bool automatic;        // the second character is 'a'
    decimal_part number;   // the text right after the letter (UART port, Ethernet interface)
    uint32_t address;      // I2C: the hex digits after the letter, at most two
    size_t address_digits;
    bool adapter_given;    // I2C: a '-' as the fourth character
    decimal_part adapter;  // I2C: the text after that '-'
    bool mac_given;        // Ethernet: 15 characters with a '-' as the third
    uint8_t mac[6];        // its hex pairs up to the first that is not one; the rest 0
};

// Splits `word` (not null) into its parts; never fails.
void split_port_word(const char* word, port_word_parts& parts);

// How a port word fares under the rule.
enum port_word_verdict : int32_t {
    PORT_WORD_OPENABLE = 0,  // well formed, every field in range: a transport can open it
    // Well formed, but a field is out of range: a decimal field of more than 8
    // digits or above 255 (u300, i28-256, e256), or an I2C word without an
    // address digit (izz), or a URL's TCP port 0 or above 65535. The command
    // line takes it; no transport opens it.
    PORT_WORD_OUT_OF_RANGE = 1,
    // Refused everywhere: fewer than two characters, no medium's letter, a
    // URL whose host or port is missing or is not a host and a number, or
    // (except after "ua", "ia", "ea") a UART number longer than 8 characters
    // or an I2C adapter index that is empty or longer than 8 characters.
    PORT_WORD_MALFORMED = 2,
};

// A port word's fields as the rule reads them. An automatic-detection word
// is read like any other ("ua" names u0, "ia" the address 0x0A, "ea" e0): the
// leaf commands never open it, every other command opens what it names.
struct port_word_fields {
    uint32_t transport;      // transport_type (meaningful unless the word is malformed)
    uint32_t address;        // UART port number, I2C slave address; 0 for Ethernet
    uint32_t adapter;        // I2C adapter index, Ethernet interface number; 0 for UART
    uint8_t dest_mac[6];     // Ethernet: all zero unless the word carries one
    uint8_t dest_mac_given;  // 1 when the word carried a destination MAC
    uint8_t automatic;       // 1 for "ua", "ia", "ea", "ea-<mac>"
    // A URL word: its stream (kind STREAM_SERIAL for every other word) and a
    // key of 15 bits, never 0, that the device index carries in bits 16-30 so
    // that two URLs open as two ports.
    stream_address stream;
    uint16_t stream_key;
};

// Reads `word` (not null) by the rule. The fields are filled as far as the
// word gives them, out-of-range values as written (the command line keeps
// them in its device index); nothing is printed.
[[nodiscard]] port_word_verdict read_port_word_fields(const char* word, port_word_fields& fields);

// Reads a URL word ("rfc2217://HOST:PORT", "socket://HOST:PORT") by the
// rule; MALFORMED for a word of another form. Nothing is printed.
[[nodiscard]] port_word_verdict read_stream_address(const char* word, stream_address& address);
