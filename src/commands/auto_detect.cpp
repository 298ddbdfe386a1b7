#include "commands/auto_detect.h"

#include "commands/tool_ports.h"
#include <cstdio>
#include <cstring>

#include "commands/command_port.h"
#include "commands/leaf_request.h"
#include "common/console.h"
#include "protocol/fw_identity.h"
#include "requests/fw_identity_read.h"
#include "protocol/result_codes.h"
#include "transport/device_enumeration.h"
#include "transport/transport_table.h"

namespace {

device_list g_devices;

// What asking one listed port came to.
enum port_outcome {
    PORT_NOT_DONE,       // not opened, no chip, or the request did not end with OK
    PORT_DONE,           // the command's own request ended with OK
    PORT_OPTIONS_REFUSED,  // the command set-up refused the run's options (/interrupt-pin)
};

// Opens one listed port, asks its chip, closes it.
port_outcome ask_port(const device_list_entry& entry, const leaf_args& leaf, const parsed_request& request,
                      int mode) {
    command_port held;
    if (held.open(entry.port, request) != 0) {
        return PORT_NOT_DONE;
    }
    if (held.set_up(command_transport_options(request)) != 0) {
        return PORT_OPTIONS_REFUSED;
    }
    fw_identity identity{};
    if (read_fw_identity(held.port(), leaf.dest, identity) != 0) {
        console_printf("%s (%s) - Nothing detected (Failed to get FW info) \n", entry.port, entry.name);
        return PORT_NOT_DONE;
    }
    static text_line head;
    line_reset(head);
    line_append(head, "%s (%s) - ", entry.port, entry.name);
    char identity_line[128];
    (void)format_fw_identity(identity, identity_line, sizeof identity_line);
    line_append(head, "%s", identity_line);
    line_write(head);

    static leaf_value value;
    const int32_t result = issue_leaf_request(held.port(), leaf, mode, value);
    print_result_code(result);
    if (result == ZEQ_RESULT_OK) {
        print_value_line(value.bytes, value.count);
    }
    // A dry run sends nothing, so nothing is done whatever it printed.
    return result == ZEQ_RESULT_OK && request.nosend == 0 ? PORT_DONE : PORT_NOT_DONE;
}

}  // namespace

int auto_detect_leaf_command(const leaf_args& leaf, const parsed_request& request, int mode) {
    memset(g_devices, 0, sizeof g_devices);
    size_t count = 0;
    if (enumerate_devices(console_out{}, static_cast<uint32_t>(leaf.port.transport), g_devices, count, leaf.port.name) != 0) {
        console_printf("Failed to get available devices \n");
        return 2;
    }
    hold_rif_log_file();
    bool options_refused = false;
    bool any_done = false;
    for (size_t i = 0; i < count && i < DEVICE_LIST_CAPACITY; ++i) {
        const port_outcome outcome = ask_port(g_devices[i], leaf, request, mode);
        options_refused |= outcome == PORT_OPTIONS_REFUSED;
        any_done |= outcome == PORT_DONE;
    }
    release_rif_log_file();
    // A script must be able to tell that nothing was done: the run succeeds
    // only when the request ended with OK on at least one port, and options
    // that the set-up refused fail it.
    return options_refused || !any_done ? 2 : 0;
}
