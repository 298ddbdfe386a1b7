#include "commands/leaf_command.h"

#include <cstdio>

#include "commands/log_records.h"
#include "common/console.h"
#include "protocol/leaf_requests.h"
#include "protocol/result_codes.h"
#include "transport/transport_table.h"

namespace {

enum : int { LEAF_MODE_GET = 0, LEAF_MODE_GET_PARAMS = 1, LEAF_MODE_SET = 2 };

constexpr const char* MODE_KEYWORDS[] = {"ZEQGET", "ZEQGETP", "ZEQSET"};
static_assert(sizeof MODE_KEYWORDS / sizeof MODE_KEYWORDS[0] == LEAF_MODE_SET + 1);

// The bytes a request returned and how many of them the value line shows.
struct leaf_value {
    uint8_t bytes[ZEQ_MAX_DATA_SIZE];
    size_t count;
};

// Issues the request of `mode` to the current transport. A get shows at most
// the requested size of the reply's data; the other modes all of it.
int32_t issue_request(const leaf_args& leaf, int mode, leaf_value& value) {
    constexpr uint32_t CURRENT = 0;
    value.count = 0;
    const uint32_t size = static_cast<uint32_t>(leaf.size);
    switch (mode) {
        case LEAF_MODE_GET: {
            uint16_t length = 0;
            const int32_t result =
                leaf_get(CURRENT, leaf.dest, leaf.leaf_address, size, value.bytes, sizeof value.bytes, length);
            value.count = length < size ? length : size;
            return result;
        }
        case LEAF_MODE_GET_PARAMS: {
            int32_t length = 0;
            const int32_t result = leaf_get_params(CURRENT, leaf.dest, leaf.leaf_address, size, leaf.param_len,
                                                   leaf.data, length, value.bytes, sizeof value.bytes);
            value.count = length > 0 ? static_cast<size_t>(length) : 0;
            return result;
        }
        default: {
            static uint8_t request[ZEQ_FRAME_BUFFER_SIZE];
            static uint8_t reply[ZEQ_FRAME_BUFFER_SIZE];
            uint64_t request_length = 0;
            uint64_t reply_length = 0;
            int32_t length = 0;
            const int32_t result =
                leaf_set(CURRENT, leaf.dest, leaf.leaf_address, size, leaf.data, &length, value.bytes,
                         sizeof value.bytes, request, request_length, reply, reply_length);
            value.count = length > 0 ? static_cast<size_t>(length) : 0;
            return result;
        }
    }
}

}  // namespace

int leaf_command(const leaf_args& leaf, const parsed_request& request, int mode) {
    if (mode < LEAF_MODE_GET || mode > LEAF_MODE_SET) {
        return 2;
    }
    if (leaf.port.auto_detect != 0) {
        console_printf("%s is not available in this build\n", MODE_KEYWORDS[mode]);
        return 2;
    }
    // A negative /bitrate is passed on as the unsigned rate it reads as, so the
    // port refuses it rather than quietly running at the default.
    const uint32_t bitrate = static_cast<uint32_t>(request.bitrate);
    const uint32_t log_failures_before = log_file_failures();
    if (init_transport(leaf.port.name, bitrate) != 0) {
        return 2;
    }
    FILE* log_file = nullptr;
    if (apply_transport_options(request, log_file) != 0) {
        (void)deinit_transport();
        return 2;
    }

    static leaf_value value;
    const int32_t result = issue_request(leaf, mode, value);
    if (request.nosend == 0) {
        print_result_code(result);
    }
    if (result == ZEQ_RESULT_OK && value.count > 0) {
        static text_line line;
        line_reset(line);
        line_append(line, "Value: ");
        line_append_hex(line, value.bytes, value.count);
        line_append(line, "\n");
        line_write(line);
    }
    // Closing the transport does not change the outcome; a log record that
    // could not be saved does.
    (void)deinit_transport();
    const bool log_lost = log_file_failures() != log_failures_before;
    return result == ZEQ_RESULT_OK && !log_lost ? 0 : 2;
}
