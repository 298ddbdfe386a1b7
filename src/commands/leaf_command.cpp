#include "commands/leaf_command.h"

#include <cstdio>

#include "commands/auto_detect.h"
#include "commands/leaf_request.h"
#include "protocol/result_codes.h"
#include "transport/transport_table.h"

int leaf_command(const leaf_args& leaf, const parsed_request& request, int mode) {
    if (mode < LEAF_MODE_GET || mode > LEAF_MODE_SET) {
        return 2;
    }
    if (leaf.port.auto_detect != 0) {
        return auto_detect_leaf_command(leaf, request, mode);
    }
    // A negative /bitrate is passed on as the unsigned rate it reads as, so the
    // port refuses it rather than quietly running at the default.
    const uint32_t bitrate = static_cast<uint32_t>(request.bitrate);
    if (init_transport(leaf.port.name, bitrate) != 0) {
        return 2;
    }
    FILE* log_file = nullptr;
    if (apply_transport_options(request, log_file) != 0) {
        (void)deinit_transport();
        return 2;
    }

    static leaf_value value;
    const int32_t result = issue_leaf_request(leaf, mode, value);
    if (request.nosend == 0) {
        print_result_code(result);
    }
    if (result == ZEQ_RESULT_OK) {
        print_value_line(value.bytes, value.count);
    }
    // Closing the transport does not change the outcome.
    (void)deinit_transport();
    return result == ZEQ_RESULT_OK ? 0 : 2;
}
