/*
 * Looks up the medium of a transport type, lets it fill the list, then adds the destination MAC
 * suffix to the port names where the medium takes one.
 */
#include "transport/device_enumeration.h"

#include <cstdio>
#include <cstring>

#include "transport/transport_media.h"

void append_port_suffix(device_list& list, size_t count, const char* port_argument) {
    const char* hyphen = port_argument != nullptr ? strchr(port_argument, '-') : nullptr;
    if (hyphen == nullptr) {
        return;
    }
    for (size_t i = 0; i < count && i < DEVICE_LIST_CAPACITY; ++i) {
        char* port = list[i].port;
        size_t length = strnlen(port, DEVICE_TEXT_SIZE - 1);
        // With "ea-0212345678AB" and the entry "e0", length is 2, so "-0212345678AB" overwrites
        // the terminator at index 2 and has 254 bytes of room.
        snprintf(port + length, DEVICE_TEXT_SIZE - length, "-%s", hyphen + 1);
    }
}

int enumerate_devices(const console_out& out, uint32_t type, device_list& list, size_t& count, const char* port_argument) {
    count = 0;
    const transport_medium* medium = medium_of_type(type);
    if (medium == nullptr) {
        return 2;
    }
    const int status = medium->enumerate(out, list, count);
    if (status == 0 && medium->takes_dest_mac) {
        append_port_suffix(list, count, port_argument);
    }
    return status;
}
