#include "commands/load_command.h"

#include "commands/tool_ports.h"
#include "common/console.h"
#include "flash/flash_console.h"
#include "flash/flash_engine.h"
#include "flash/image_programming.h"
#include "flash/intel_hex.h"
#include "flash/upt_file.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"
#include "common/clock.h"
#include "transport/transport_table.h"

namespace {

constexpr uint32_t BRIEF_POLLINGS = 20;
constexpr uint32_t BRIEF_POLL_TIMEOUT_MS = 100;

// What apply_leaf needs to reach the chip, and its count.
struct leaf_loading {
    uint32_t devIdx;
    dest_address dest;
    uint32_t loaded;
};

// Writes one leaf of a UPT file into the chip and reports it; a refused leaf
// does not stop the loading.
void apply_leaf(void* context, uint32_t leaf_address, uint32_t size, const uint8_t* value) {
    leaf_loading& loading = *static_cast<leaf_loading*>(context);
    const int32_t result = send_leaf_set(port_for(loading.devIdx), loading.dest, leaf_address, size, value);
    if (result == ZEQ_RESULT_OK) {
        console_printf("Leaf 0x%08X loaded with %3d bytes \n", leaf_address, static_cast<int>(size));
        ++loading.loaded;
    } else {
        console_printf("Failed to load Leaf 0x%08X with %3d bytes. ZEQ code: 0x%08X \n", leaf_address,
                       static_cast<int>(size), static_cast<uint32_t>(result));
    }
}

int iram_load(uint32_t devIdx, const dest_address& dest, const fw_identity& chip, fw_file& file,
              int32_t block_size) {
    console_printf("IRAM load started...\n");
    const uint32_t start = ex_get_tick_count();
    int status = 0;
    if (chip.family < ZEQ_CHIP_FAMILY_QP52 || chip.wait_state == 0) {
        console_printf("Operation Failed - IRAM loading is available for GEN3 Chips in 'Wait State' only\n");
        status = 2;
    }
    programming_context& context = programming_context_instance();
    if (status == 0) {
        prepare_programming_context(context, port_for(devIdx), dest, chip);
        (void)context.ops->init_programmer(context, block_size);
        status = context.ops->iram_init != nullptr ? context.ops->iram_init(context) : 2;
        if (status != 0) {
            console_printf("Operation Failed - Failed to initialize IRAM\n");
        }
    }
    if (status == 0) {
        status = program_image_lines(context, file, FLASH_OP_IRAM_WRITE, 0, file.file_kind == FW_FILE_IHEX);
        if (status != 0) {
            console_printf("Operation Failed - Failed to write IRAM\n");
        }
    }
    if (status == 0) {
        status = context.ops->iram_activate != nullptr ? context.ops->iram_activate(context) : 2;
        if (status != 0) {
            console_printf("Operation Failed - Failed to activate IRAM\n");
        }
    }
    if (status == 0) {
        print_percent(100);
    }
    print_elapsed_since(start);
    return status;
}

int load_leaves(uint32_t devIdx, const dest_address& dest, const fw_identity& chip, fw_file& file) {
    console_printf("\nUPT Leaves loading started...\n");
    const uint32_t start = ex_get_tick_count();
    // The layout has to be known before the header can be read, so it comes from the chip's family
    // and not from the file.
    const uint32_t layout = chip.family < ZEQ_CHIP_FAMILY_QP52 ? UPT_LAYOUT_SHORT : UPT_LAYOUT_FULL;
    static upt_header header;
    if (read_upt_header(file, layout, header) != 0) {
        return 2;
    }
    // Family and side must match before any leaf is sent; the version is not compared.
    if (header.identity.family != chip.family || header.identity.side != chip.side) {
        print_incompatible(chip, header.identity);
        return 2;
    }
    leaf_loading loading{.devIdx = devIdx, .dest = dest, .loaded = 0};
    const upt_leaf_ops ops{.apply = apply_leaf};
    uint32_t seen = 0;
    // Leaves the chip refuses do not touch this status: with 7 of 10 loaded and the file read to
    // its end, the result is still 0.
    int status = read_upt_leaves(file, header, ops, &loading, seen);
    if (status != 0) {
        console_printf("Operation Failed - Failed to Parse UPT file\n");
        status = 2;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    const uint32_t elapsed = ex_get_tick_count() - start;
    console_printf("\n %d out of %d leaves loaded successfully. Time elapsed: %.3f seconds\n",
                   static_cast<int>(loading.loaded), static_cast<int>(seen), static_cast<double>(elapsed) / 1000.0);
    return status;
}

}  // namespace

int load_command(uint32_t devIdx, const dest_address& dest, const char* file_name, int32_t block_size) {
    transport_slot* slot = get_transport(devIdx);
    if (slot == nullptr) {
        console_printf("Failed to get transport for specified devIdx 0x%x\n", devIdx);
        console_printf("Operation Failed - Polling chip failed\n");
        return 2;
    }
    // A chip waiting for an IRAM load may answer late or not at all: many
    // short attempts instead of a few long ones.
    const uint32_t former_timeout = slot->timeout_ms;
    // On a slow link (/timeout) a fifth of the exchange time-out.
    slot->timeout_ms = former_timeout / 5 > BRIEF_POLL_TIMEOUT_MS ? former_timeout / 5 : BRIEF_POLL_TIMEOUT_MS;
    fw_identity chip{};
    const int polled = poll_chip(port_for(devIdx), dest, BRIEF_POLLINGS, 0, chip);
    slot->timeout_ms = former_timeout;
    if (polled != 0) {
        console_printf("Operation Failed - Polling chip failed\n");
        return polled;
    }
    fw_file file;
    const int opened = open_fw_file(file_name, file);
    if (opened != 0) {
        return opened;
    }
    if (file.file_kind == FW_FILE_UPT) {
        return load_leaves(devIdx, dest, chip, file);
    }
    return iram_load(devIdx, dest, chip, file, block_size);
}
