#include "transport/transport_media.h"

#include <cctype>

const transport_medium* medium_of_port_word(const char* port_word) {
    if (port_word == nullptr) {
        return nullptr;
    }
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(port_word[0])));
    for (const transport_medium* medium : transport_media) {
        if (medium->port_letter == letter) {
            return medium;
        }
    }
    return nullptr;
}

bool port_carries_rif_logs(const char* port_word) {
    const transport_medium* medium = medium_of_port_word(port_word);
    return medium != nullptr && medium->carries_rif_logs;
}
