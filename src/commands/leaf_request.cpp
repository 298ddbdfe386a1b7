#include "commands/leaf_request.h"

#include "commands/tool_ports.h"
#include "common/console.h"
#include "protocol/value_line.h"
#include "requests/leaf_requests.h"

int32_t issue_leaf_request(port_object& port, const leaf_args& leaf, int mode, leaf_value& value) {
    value.count = 0;
    const uint32_t size = static_cast<uint32_t>(leaf.size);
    switch (mode) {
        case LEAF_MODE_GET: {
            uint16_t length = 0;
            const int32_t result =
                leaf_get(port, leaf.dest, leaf.leaf_address, size, value.bytes, sizeof value.bytes, length);
            value.count = length < size ? length : size;
            return result;
        }
        case LEAF_MODE_GET_PARAMS: {
            int32_t length = 0;
            const int32_t result = leaf_get_params(port, leaf.dest, leaf.leaf_address, size, leaf.param_len,
                                                   leaf.data, length, value.bytes, sizeof value.bytes);
            value.count = length > 0 ? static_cast<size_t>(length) : 0;
            return result;
        }
        default: {
            int32_t length = 0;
            const int32_t result = send_leaf_set(port, leaf.dest, leaf.leaf_address, size, leaf.data, &length,
                                                 value.bytes, sizeof value.bytes);
            value.count = length > 0 ? static_cast<size_t>(length) : 0;
            return result;
        }
    }
}

void print_value_line(const uint8_t* bytes, size_t count) {
    static char line[VALUE_LINE_CAPACITY];
    console_write(line, format_value_line(bytes, count, line, sizeof line));
}
