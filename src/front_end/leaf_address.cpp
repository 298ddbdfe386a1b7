/*
 * Reads a leaf address through a local buffer, so a bad word cannot disturb the caller's value.
 */
#include "front_end/leaf_address.h"

#include <cstddef>

#include "common/bytes.h"
#include "common/console.h"
#include "front_end/hex_bytes.h"

int read_leaf_address(const char* word, uint32_t& address) {
    uint8_t bytes[4] = {};
    size_t count = 0;
    // The count check catches words that are too short, such as "0103" with 2 bytes.
    if (read_hex_bytes(word, sizeof bytes, bytes, count) != 0 || count != sizeof bytes) {
        console_printf("Failed to parse '%s' as leaf address. Expected 8-digit hex value\n", word);
        return 2;
    }
    address = get_be32(bytes);
    return 0;
}
