/*
 * Finds the medium row for a port word through the transport number that split_port_word gives; a
 * null word or a negative number yields no medium, hence no logs.
 */
#include "transport/transport_media.h"

#include "protocol/port_syntax.h"

const transport_medium* medium_of_port_word(const char* port_word) {
    if (port_word == nullptr) {
        return nullptr;
    }
    port_word_parts parts{};
    split_port_word(port_word, parts);
    return parts.transport < 0 ? nullptr : medium_of_type(static_cast<uint32_t>(parts.transport));
}

bool port_carries_rif_logs(const char* port_word) {
    const transport_medium* medium = medium_of_port_word(port_word);
    return medium != nullptr && medium->carries_rif_logs;
}
