#include "commands/auto_detect.h"

#include "commands/tool_ports.h"
#include <cstdio>
#include <cstring>

#include "commands/command_port.h"
#include "commands/leaf_record.h"
#include "commands/leaf_request.h"
#include "commands/run_report.h"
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

// The entry of the next port tried in the run's record, or null (no
// record, or more ports than it keeps).
record_port_entry* next_record_entry() {
    run_record* record = tool_record();
    return record != nullptr ? add_port_entry(*record) : nullptr;
}

// Opens one listed port, asks its chip, closes it.
port_outcome ask_port(const device_list_entry& entry, const leaf_args& leaf, const parsed_request& request,
                      int mode) {
    record_port_entry* recorded = next_record_entry();
    command_port held;
    held.record_entry = recorded;
    if (held.open(entry.port, request) != 0) {
        return PORT_NOT_DONE;
    }
    if (held.set_up(command_transport_options(request)) != 0) {
        return PORT_OPTIONS_REFUSED;
    }
    fw_identity identity{};
    const int32_t identity_result = read_fw_identity_result(held.port(), leaf.dest, identity);
    if (identity_result != ZEQ_RESULT_OK) {
        if (recorded != nullptr) {
            record_leaf_failure(recorded->error, identity_result, held.port().timed_out != 0);
        }
        console_printf("%s (%s) - Nothing detected (Failed to get FW info) \n", entry.port, entry.name);
        return PORT_NOT_DONE;
    }
    if (recorded != nullptr) {
        record_identity(recorded->chip, identity);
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
    if (recorded != nullptr) {
        record_leaf_outcome(entry_leaf_target(*recorded), mode == LEAF_MODE_GET, leaf.leaf_address,
                            static_cast<uint32_t>(leaf.size), result, value.bytes, value.count,
                            held.port().timed_out != 0);
    }
    // A dry run sends nothing, so nothing is done whatever it printed.
    return result == ZEQ_RESULT_OK && request.nosend == 0 ? PORT_DONE : PORT_NOT_DONE;
}

// How far a port's failure got: a refusal by the chip beats a request that
// went unanswered, which beats a port that did not open.
int failure_rank(const record_error& error) {
    if (!error.present) {
        return -1;
    }
    switch (error.stage) {
        case RECORD_STAGE_RESULT:
            return 3;
        case RECORD_STAGE_EXCHANGE:
            return 2;
        case RECORD_STAGE_PORT_OPEN:
            return 1;
        default:
            return 0;
    }
}

// The run's failure: the listing's, the refused options', or the failure of
// the port that got furthest (no port listed: none opened).
void record_run_failure(bool listing_failed, bool options_refused) {
    run_record* record = tool_record();
    if (record == nullptr) {
        return;
    }
    if (listing_failed) {
        record_failure(record->error, RECORD_STAGE_LISTING);
        return;
    }
    if (options_refused) {
        record_failure(record->error, RECORD_STAGE_PORT_OPEN);
        return;
    }
    const record_error* furthest = nullptr;
    for (size_t i = 0; i < record->port_count; ++i) {
        if (furthest == nullptr || failure_rank(record->ports[i].error) > failure_rank(*furthest)) {
            furthest = &record->ports[i].error;
        }
    }
    if (furthest != nullptr && furthest->present) {
        record->error = *furthest;
    } else {
        record_failure(record->error, RECORD_STAGE_PORT_OPEN);
    }
}

// The run's chip and leaf are those of the first port whose request ended
// with OK, so that a record of ua reads like that of the port that answered.
void record_first_answer() {
    run_record* record = tool_record();
    if (record == nullptr) {
        return;
    }
    for (size_t i = 0; i < record->port_count; ++i) {
        const record_port_entry& entry = record->ports[i];
        if (entry.leaf.present && entry.leaf.result_code == ZEQ_RESULT_OK) {
            record->chip = entry.chip;
            record->leaf = entry.leaf;
            return;
        }
    }
}

}  // namespace

int auto_detect_leaf_command(const leaf_args& leaf, const parsed_request& request, int mode) {
    if (run_record* record = tool_record(); record != nullptr) {
        record_port_word(record->port, leaf.port.name, static_cast<int32_t>(leaf.port.transport));
    }
    memset(g_devices, 0, sizeof g_devices);
    size_t count = 0;
    if (enumerate_devices(console_out{}, static_cast<uint32_t>(leaf.port.transport), g_devices, count, leaf.port.name) != 0) {
        console_printf("Failed to get available devices \n");
        record_run_failure(true, false);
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
    record_first_answer();
    // A script must be able to tell that nothing was done: the run succeeds
    // only when the request ended with OK on at least one port, and options
    // that the set-up refused fail it.
    if (options_refused || !any_done) {
        record_run_failure(false, options_refused);
        return 2;
    }
    return 0;
}
