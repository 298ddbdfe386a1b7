#include "front_end/dest_address.h"

#include <cstdint>

#include "common/console.h"
#include "front_end/hex_bytes.h"

int read_dest_address(size_t available, const char* const* words, dest_address& dest) {
    constexpr size_t REQUIRED_WORDS = 3;
    if (available < REQUIRED_WORDS) {
        console_printf("Insufficient arguments for destination address. Required %d, but got %d\r\n",
                       static_cast<int>(REQUIRED_WORDS), static_cast<int>(available));
        return 2;
    }
    size_t mac_count = 0;
    size_t tpg_count = 0;
    size_t subsystem_count = 0;
    uint8_t subsystem[2] = {};
    if (read_hex_bytes(words[0], sizeof dest.mac, dest.mac, mac_count) != 0 ||
        read_hex_bytes(words[1], sizeof dest.tpg, dest.tpg, tpg_count) != 0 ||
        read_hex_bytes(words[2], sizeof subsystem, subsystem, subsystem_count) != 0) {
        return 2;
    }
    // The first byte is the high one: "0102" gives 0x0102.
    dest.subsystem_id = static_cast<uint16_t>(subsystem[0] << 8 | subsystem[1]);
    // read_hex_bytes refuses words that are too long but accepts short ones, so the exact lengths
    // are checked here: a MAC of "0011" gives 2 bytes instead of 6 and is refused.
    if (mac_count != sizeof dest.mac || tpg_count != sizeof dest.tpg || subsystem_count != sizeof subsystem) {
        return 2;
    }
    return 0;
}
