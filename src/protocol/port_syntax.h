// The syntax of a port word, read in one place for the command line and the
// transports: a medium's letter (PORT_LETTERS, compared as written), then
//   u<decimal>                 UART port number
//   i<hex>[<hex>][-<decimal>]  I2C slave address, adapter index
//   e<decimal>[-<12 hex>]      Ethernet interface number, destination MAC
// or "ua", "ia", "ea[-<mac>]" for automatic detection. The parts are handed
// back as written; what each reader accepts is its own rule.
#pragma once

#include <cstddef>
#include <cstdint>

// Decimal digits up to the first non-digit.
struct decimal_part {
    uint32_t value;      // of the first 9 digits
    size_t digits;       // digits read (all of them)
    size_t text_length;  // characters from the part's start to the end of the word
};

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
