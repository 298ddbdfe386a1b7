#include "transport/port_name.h"

#include "common/console.h"
#include "transport/device_index.h"

int parse_port_name(const console_out& out, const char* name, port_name_fields& fields) {
    fields = {};
    if (name == nullptr || read_port_word_fields(name, fields) != PORT_WORD_OPENABLE) {
        out_printf(out, "Cannot parse port name '%s'\n", name != nullptr ? name : "");
        return 2;
    }
    return 0;
}

uint32_t port_name_devidx(const port_name_fields& fields) {
    // A UART has no adapter and Ethernet no address: both fields are 0 there.
    return devidx_with_stream_key(make_devidx(fields.transport, fields.adapter, fields.address), fields.stream_key);
}

int parse_port_name(const char* name, port_name_fields& fields) {
    return parse_port_name(console_out{}, name, fields);
}
