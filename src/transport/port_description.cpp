#include "transport/port_description.h"

#include <cstring>

#include "transport/transport_media.h"

void describe_port(const port_object& port, port_description& description) {
    memset(&description, 0, sizeof description);
    if (port.medium != nullptr && port.medium->describe != nullptr) {
        port.medium->describe(port, description);
    }
}
