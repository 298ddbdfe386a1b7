#include "commands/leaf_command.h"

#include <cstdio>

#include "commands/auto_detect.h"
#include "commands/command_port.h"
#include "commands/leaf_record.h"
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
    command_port port;
    if (port.open_and_set_up(leaf.port.name, request) != 0) {
        return 2;
    }

    static leaf_value value;
    const int32_t result = issue_leaf_request(port.port(), leaf, mode, value);
    if (request.nosend == 0) {
        print_result_code(result);
    }
    if (result == ZEQ_RESULT_OK) {
        print_value_line(value.bytes, value.count);
    }
    record_leaf_outcome(run_leaf_target(), mode == LEAF_MODE_GET, leaf.leaf_address, static_cast<uint32_t>(leaf.size),
                        result, value.bytes, value.count, port.port().timed_out != 0);
    // Closing the transport does not change the outcome.
    (void)port.close();
    return result == ZEQ_RESULT_OK ? 0 : 2;
}
