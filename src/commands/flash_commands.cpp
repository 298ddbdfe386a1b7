// The frame shared by ERASE, BURN, VERIFY and LOAD: check the image, open the
// port, run the flash call, close the port.
#include "commands/flash_commands.h"

#include "commands/command_port.h"
#include "commands/flash_report_printer.h"
#include "commands/run_report.h"
#include "flash/flash_sequences.h"
#include "report/flash_record.h"

namespace {

// The values of the call, from the parsed request.
flash_request request_of(const parsed_request& request) {
    const flash_args& flash = request.flash;
    return flash_request{
        .device = flash.port.devIdx,
        .dest = flash.dest,
        .bank = flash.bank,
        .file_name = flash.file_name,
        .block_size = request.block_size,
        .eprom_leaf = request.eprom_leaf_address,
        .ranges =
            {
                .exclude_given = request.image_exclude != 0,
                .exclude_address = static_cast<uint32_t>(request.exclude_address),
                .exclude_size = static_cast<uint32_t>(request.exclude_size),
                .include_given = request.image_include != 0,
                .include_address = static_cast<uint32_t>(request.include_address),
                .include_size = static_cast<uint32_t>(request.include_size),
            },
    };
}

const char* operation_name(flash_op_code operation) {
    switch (operation) {
        case FLASH_OP_ERASE:
            return "erase";
        case FLASH_OP_BURN:
            return "burn";
        case FLASH_OP_VERIFY:
            return "verify";
        default:
            return "load";
    }
}

// A call that ended before its port was opened or set up: the record keeps
// what it was asked and, for a refused image, the port word it named.
void record_unrun_call(const parsed_request& request, flash_op_code operation, const flash_request& values,
                       const flash_result& result) {
    run_record* record = tool_record();
    if (record == nullptr) {
        return;
    }
    if (!record->port.present) {
        const char* word = request.flash.port.name;
        record_port_word(record->port, word, transport_of_port_word(word));
    }
    record_flash_call(*record, operation_name(operation), values, result);
}

}  // namespace

int flash_command(const parsed_request& request, flash_op_code operation) {
    const flash_report& report = console_flash_report();
    const flash_request values = request_of(request);
    // An image is checked whole before the port is opened: a damaged file
    // writes nothing.
    if (operation == FLASH_OP_BURN || operation == FLASH_OP_VERIFY || operation == FLASH_OP_LOAD) {
        const flash_result checked = flash_check_image(values.file_name, report);
        if (checked.status != 0) {
            record_unrun_call(request, operation, values, checked);
            return 2;
        }
    }
    command_port port;
    if (port.open_and_set_up(request.flash.port.name, request) != 0) {
        flash_result unrun{};
        unrun.status = 2;
        record_unrun_call(request, operation, values, unrun);
        return 2;
    }
    // The port is found once; the sequence runs on it.
    port_object* on = get_transport(request.flash.port.devIdx);
    flash_result result{};
    result.status = 2;
    switch (operation) {
        case FLASH_OP_ERASE:
            result = flash_erase(on, values, report);
            break;
        case FLASH_OP_BURN:
        case FLASH_OP_VERIFY:
            result = flash_burn_verify(on, operation, values, report);
            break;
        case FLASH_OP_LOAD:
            result = flash_load(on, values, report);
            break;
        default:
            break;
    }
    const int status = result.status;
    if (run_record* record = tool_record(); record != nullptr) {
        record_flash_call(*record, operation_name(operation), values, result);
    }
    if (port.close() != 0) {
        return 2;
    }
    return status;
}
