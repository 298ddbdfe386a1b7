// The frame shared by ERASE, BURN, VERIFY and LOAD (open the port, run the
// command, close the port) and the ERASE, BURN and VERIFY commands.
#include "commands/tool_ports.h"
#include "commands/flash_commands.h"

#include <cstdio>

#include "common/console.h"
#include "flash/bank_table.h"
#include "flash/flash_console.h"
#include "flash/flash_engine.h"
#include "flash/partial_range.h"
#include "flash/image_programming.h"
#include "flash/intel_hex.h"
#include "commands/command_port.h"
#include "commands/load_command.h"
#include "common/clock.h"
#include "transport/transport_table.h"

namespace {

constexpr uint32_t CHIP_POLLINGS = 3;
constexpr uint32_t CHIP_POLL_WAIT_MS = 100;

// Erase progress: the share of the time-out waited so far.
void erase_progress(uint32_t elapsed_ms, uint32_t timeout_ms) {
    print_percent(percent_of(elapsed_ms, timeout_ms));
}

int poll_for_command(uint32_t devIdx, const dest_address& dest, fw_identity& chip) {
    if (get_transport(devIdx) == nullptr) {
        console_printf("Operation Failed - Failed to get transport for devIdx 0x%x\n", devIdx);
        return 2;
    }
    const int polled = poll_chip(port_for(devIdx), dest, CHIP_POLLINGS, CHIP_POLL_WAIT_MS, chip);
    if (polled != 0) {
        console_printf("Operation Failed - Polling chip failed\n");
    }
    return polled;
}

// The chip matches the image when family and side agree. An image without a
// found description matches nothing; its identity is shown as zeros.
int check_image(const char* file_name, const fw_identity& chip) {
    static image_description description;
    const int described = describe_fw_file(file_name, description);
    if (described != 0) {
        return described;
    }
    fw_identity image{};
    const bool found = first_found_identity(description, image);
    if (!found || image.family != chip.family || image.side != chip.side) {
        print_incompatible(chip, image);
        return 2;
    }
    return 0;
}

}  // namespace

int erase_command(uint32_t devIdx, const dest_address& dest, uint8_t bank, uint32_t custom_eprom_leaf) {
    fw_identity chip{};
    const int polled = poll_for_command(devIdx, dest, chip);
    if (polled != 0) {
        return polled;
    }
    programming_context& context = programming_context_instance();
    prepare_programming_context(context, port_for(devIdx), dest, chip);
    (void)context.ops->init_programmer(context, -1);
    if (custom_eprom_leaf != 0) {
        context.eprom_leaf = custom_eprom_leaf;
    }
    console_printf("Erase started...\n");
    const uint32_t start = ex_get_tick_count();
    print_percent(0);
    const int erased = context.ops->erase_bank(context, bank, erase_progress);
    if (erased != 0) {
        console_printf("Operation Failed - Failed to Erase chip\n");
    } else {
        print_percent(100);
    }
    print_elapsed_since(start);
    return erased;
}

int burn_verify_command(uint32_t devIdx, const dest_address& dest, flash_op_code operation, uint8_t bank,
                        const char* file_name, int32_t block_size, uint32_t custom_eprom_leaf,
                        const partial_ranges& ranges) {
    fw_identity chip{};
    const int polled = poll_for_command(devIdx, dest, chip);
    if (polled != 0) {
        return polled;
    }
    console_printf(operation == FLASH_OP_BURN ? "Burn started...\n" : "Verify started...\n");
    const uint32_t start = ex_get_tick_count();
    int status = 0;
    if (custom_eprom_leaf != 0) {
        console_printf("Validation of Quorin image skipped due to custom EPROM leaf address set\n");
    } else {
        status = check_image(file_name, chip);
    }
    fw_file file;
    if (status == 0) {
        status = open_fw_file(file_name, file);
    }
    programming_context& context = programming_context_instance();
    if (status == 0) {
        prepare_programming_context(context, port_for(devIdx), dest, chip);
        (void)context.ops->init_programmer(context, block_size);
        if (custom_eprom_leaf != 0) {
            context.eprom_leaf = custom_eprom_leaf;
        }
        if (ranges.include_given && ranges.exclude_given) {
            console_printf("Image include and exclude ranges are not supported together.\n");
            status = 2;
        } else if (ranges.exclude_given) {
            status = set_partial_range(context, PARTIAL_EXCLUDE, ranges.exclude_address, ranges.exclude_size);
        } else if (ranges.include_given) {
            status = set_partial_range(context, PARTIAL_INCLUDE, ranges.include_address, ranges.include_size);
        }
    }
    if (status == 0) {
        status = wait_flash_idle(context, flash_group_of(chip.family).busy_timeout_ms, nullptr);
    }
    if (status == 0) {
        const bool little_endian = file.file_kind == FW_FILE_UPT || file.file_kind == FW_FILE_IHEX;
        const uint32_t code = operation == FLASH_OP_BURN ? FLASH_OP_BURN : FLASH_OP_VERIFY;
        status = program_image_lines(context, file, code, bank, little_endian);
        if (status == 0) {
            print_percent(100);
        }
    }
    print_elapsed_since(start);
    return status;
}

int flash_command(const parsed_request& request, flash_op_code operation) {
    const flash_args& flash = request.flash;
    const dest_address dest = flash.dest;
    // An image is checked whole before the port is opened: a damaged file
    // writes nothing.
    if (operation == FLASH_OP_BURN || operation == FLASH_OP_VERIFY || operation == FLASH_OP_LOAD) {
        if (check_fw_file(flash.file_name) != 0) {
            return 2;
        }
    }
    command_port port;
    if (port.open_and_set_up(flash.port.name, request) != 0) {
        return 2;
    }
    const uint32_t devIdx = flash.port.devIdx;
    int status = 2;
    switch (operation) {
        case FLASH_OP_ERASE:
            status = erase_command(devIdx, dest, flash.bank, request.eprom_leaf_address);
            break;
        case FLASH_OP_BURN:
        case FLASH_OP_VERIFY: {
            const partial_ranges ranges{
                .exclude_given = request.image_exclude != 0,
                .exclude_address = static_cast<uint32_t>(request.exclude_address),
                .exclude_size = static_cast<uint32_t>(request.exclude_size),
                .include_given = request.image_include != 0,
                .include_address = static_cast<uint32_t>(request.include_address),
                .include_size = static_cast<uint32_t>(request.include_size),
            };
            status = burn_verify_command(devIdx, dest, operation, flash.bank, flash.file_name, request.block_size,
                                         request.eprom_leaf_address, ranges);
            break;
        }
        case FLASH_OP_LOAD:
            status = load_command(devIdx, dest, flash.file_name, request.block_size);
            break;
        default:
            break;
    }
    if (port.close() != 0) {
        return 2;
    }
    return status;
}
