#include "flash/flash_engine.h"

#include <cstring>

#include "common/bytes.h"
#include "common/console.h"
#include "flash/hex_line_programming.h"
#include "flash/intel_hex.h"
#include "requests/fw_identity_read.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"
#include "common/clock.h"

namespace {

constexpr uint32_t OLDER_BUSY_TIMEOUT_MS = 60000;
constexpr uint32_t NEWER_BUSY_TIMEOUT_MS = 240000;
constexpr uint32_t STATUS_PERIOD_MS = 500;
constexpr uint32_t STATUS_FAILURE_LIMIT_MS = 10000;
constexpr uint32_t STATUS_RETRY_PAUSE_MS = 100;
constexpr uint32_t STATUS_WORD_SIZE = 4;
constexpr uint32_t RETRY_POLLINGS = 3;
constexpr uint32_t RETRY_POLL_WAIT_MS = 100;
constexpr uint32_t FLASH_BUSY_BIT = 0x1;
constexpr uint8_t IRAM_CMD_INIT = 0;
constexpr uint8_t IRAM_CMD_WRITE = 1;
constexpr uint8_t IRAM_CMD_ACTIVATE = 2;

// The payload of every engine request and the data a reply hands back.
struct request_buffers {
    uint8_t payload[ZEQ_FLASH_HEADER_SIZE + ZEQ_FLASH_MAX_DATA_BLOCK_SIZE];
    uint8_t value[ZEQ_MAX_DATA_SIZE];
};

request_buffers& buffers() {
    static request_buffers instance;
    return instance;
}

// One leaf set request; a result other than 0 is printed. value_length gets
// the number of reply data bytes in buffers().value.
int32_t send_set(const programming_context& context, uint32_t leaf, uint32_t length, int32_t& value_length) {
    request_buffers& b = buffers();
    value_length = 0;
    const int32_t result =
        send_leaf_set(*context.port, context.dest, leaf, length, b.payload, &value_length, b.value, sizeof b.value);
    if (result != ZEQ_RESULT_OK) {
        print_result_code(result);
    }
    return result;
}

// Writes the flash command header into the payload buffer.
void put_flash_header(uint8_t command, uint8_t bank, uint32_t length, uint32_t address) {
    uint8_t* p = buffers().payload;
    p[0] = command;
    p[1] = bank;
    put_be16(p + 2, length);
    put_be32(p + 4, address);
}

int erase_request(programming_context& context, uint8_t bank) {
    const uint32_t timeout = flash_group_of(context.chip.family).busy_timeout_ms;
    const int waited = wait_flash_idle(context, timeout, nullptr);
    if (waited != 0) {
        return waited;
    }
    put_flash_header(FLASH_CMD_ERASE, bank, erase_length_of(context.chip.family, bank), 0);
    int32_t length = 0;
    return send_set(context, context.eprom_leaf, ZEQ_FLASH_HEADER_SIZE, length) == ZEQ_RESULT_OK ? 0 : 2;
}

// A reply of fewer than four data bytes holds no status word: a failed read.
int read_status(programming_context& context, uint32_t& status_word) {
    buffers().payload[0] = FLASH_CMD_STATUS;
    int32_t length = 0;
    if (send_set(context, context.eprom_leaf, 1, length) != ZEQ_RESULT_OK || length < 0 ||
        static_cast<uint32_t>(length) < STATUS_WORD_SIZE) {
        return 2;
    }
    const uint8_t* v = buffers().value;
    status_word = get_be32(v);
    return 0;
}

int burn_block(programming_context& context, uint8_t bank) {
    if (context.block_fill == 0) {
        return 0;
    }
    put_flash_header(FLASH_CMD_WRITE, bank, context.block_fill, context.block_address);
    std::memcpy(buffers().payload + ZEQ_FLASH_HEADER_SIZE, context.block_data, context.block_fill);
    int32_t length = 0;
    if (send_set(context, context.eprom_leaf, ZEQ_FLASH_HEADER_SIZE + context.block_fill, length) != ZEQ_RESULT_OK) {
        console_printf("\nBurn failed at address 0x%08X. \n", context.block_address);
        return 2;
    }
    return 0;
}

int verify_block(programming_context& context, uint8_t bank) {
    if (context.block_fill == 0) {
        return 0;
    }
    put_flash_header(FLASH_CMD_READ, bank, context.block_fill, context.block_address);
    int32_t length = 0;
    const int32_t result = send_set(context, context.eprom_leaf, ZEQ_FLASH_HEADER_SIZE, length);
    if (result != ZEQ_RESULT_OK || length < 0 || static_cast<uint32_t>(length) < context.block_fill) {
        console_printf("\nRead failed at address 0x%08X. \n", context.block_address);
        return 2;
    }
    const uint8_t* flash = buffers().value;
    for (uint32_t i = 0; i < context.block_fill; ++i) {
        if (flash[i] != context.block_data[i]) {
            console_printf("\nVerify failed at address 0x%08X. Expected: 0x%02X  Actual: 0x%02X. \n",
                           context.block_address + i, context.block_data[i], flash[i]);
            return 2;
        }
    }
    return 0;
}

int iram_write_block(programming_context& context) {
    if (context.block_fill == 0) {
        return 0;
    }
    uint8_t* p = buffers().payload;
    p[0] = IRAM_CMD_WRITE;
    p[1] = 0;
    put_be16(p + 2, context.block_fill);
    put_be32(p + 4, context.block_address);
    std::memcpy(p + ZEQ_FLASH_HEADER_SIZE, context.block_data, context.block_fill);
    int32_t length = 0;
    if (send_set(context, ZEQ_IRAM_LEAF_ADDRESS, ZEQ_FLASH_HEADER_SIZE + context.block_fill, length) !=
        ZEQ_RESULT_OK) {
        console_printf("\nIram load failed at address 0x%08X. \n", context.block_address);
        return 2;
    }
    return 0;
}

int iram_command(programming_context& context, uint8_t command) {
    buffers().payload[0] = command;
    int32_t length = 0;
    return send_set(context, ZEQ_IRAM_LEAF_ADDRESS, 1, length) == ZEQ_RESULT_OK ? 0 : 2;
}

int iram_init_request(programming_context& context) { return iram_command(context, IRAM_CMD_INIT); }
int iram_activate_request(programming_context& context) { return iram_command(context, IRAM_CMD_ACTIVATE); }

int erase_bank(programming_context& context, uint8_t bank, flash_progress progress) {
    flash_operation erase = make_flash_operation(FLASH_OP_ERASE, bank);
    const int erased = run_with_retries(context, &erase);
    if (erased != 0) {
        return erased;
    }
    return wait_flash_idle(context, flash_group_of(context.chip.family).busy_timeout_ms, progress);
}

int iram_init(programming_context& context) {
    flash_operation operation = make_flash_operation(FLASH_OP_IRAM_INIT, 0);
    return run_with_retries(context, &operation);
}

int iram_activate(programming_context& context) {
    flash_operation operation = make_flash_operation(FLASH_OP_IRAM_ACTIVATE, 0);
    return run_with_retries(context, &operation);
}

}  // namespace

namespace {

constexpr programmer_ops OLDER_GROUP_OPS{
    .init_programmer = init_programmer,
    .burn_block = burn_block,
    .verify_block = verify_block,
    .start_block = start_block,
    .append_word = append_word,
    .program_hex_line = program_hex_line,
    .erase_bank = erase_bank,
    .iram_init = nullptr,
    .iram_write_block = nullptr,
    .iram_activate = nullptr,
};

// The older group's operations and the IRAM ones.
constexpr programmer_ops with_iram(programmer_ops ops) {
    ops.iram_init = iram_init;
    ops.iram_write_block = iram_write_block;
    ops.iram_activate = iram_activate;
    return ops;
}

constexpr programmer_ops NEWER_GROUP_OPS = with_iram(OLDER_GROUP_OPS);

}  // namespace

flash_group flash_group_of(int32_t family) {
    const bool older = family == ZEQ_CHIP_FAMILY_BRESKA || family == ZEQ_CHIP_FAMILY_QN41;
    if (older) {
        return {.older = true, .busy_timeout_ms = OLDER_BUSY_TIMEOUT_MS, .ela_mask = HEX_ELA_MASK_4MIB};
    }
    return {.older = false, .busy_timeout_ms = NEWER_BUSY_TIMEOUT_MS, .ela_mask = HEX_ELA_MASK_64MIB};
}

const programmer_ops& programmer_ops_for(int32_t family) {
    return flash_group_of(family).older ? OLDER_GROUP_OPS : NEWER_GROUP_OPS;
}

uint16_t erase_length_of(int32_t family, uint8_t bank) {
    if (!flash_group_of(family).older) {
        return 0;
    }
    switch (bank) {
        case 0: return 0x007E;
        case 1:
        case 2: return 0x0001;
        case 3:
        case 4: return 0x00C0;
        case ZEQ_FLASH_WHOLE_FLASH: return 0x0200;
        default: return 0;
    }
}

programming_context& programming_context_instance() {
    static programming_context instance;
    return instance;
}

void prepare_programming_context(programming_context& context, port_object& port, const dest_address& dest,
                                 const fw_identity& chip) {
    std::memset(&context, 0, sizeof context);
    context.port = &port;
    context.dest = dest;
    context.chip = chip;
    context.eprom_leaf = ZEQ_EPROM_LEAF_ADDRESS;
    context.ops = &programmer_ops_for(chip.family);
}

flash_operation make_flash_operation(uint32_t code, uint8_t parameter) {
    flash_operation operation{};
    operation.op_code = code;
    operation.parameter = parameter;
    switch (code) {
        case FLASH_OP_ERASE: operation.flash_handler = erase_request; break;
        case FLASH_OP_READ_STATUS: operation.status_handler = read_status; break;
        case FLASH_OP_BURN: operation.flash_handler = burn_block; break;
        case FLASH_OP_VERIFY: operation.flash_handler = verify_block; break;
        case FLASH_OP_IRAM_WRITE: operation.iram_handler = iram_write_block; break;
        case FLASH_OP_IRAM_INIT: operation.iram_handler = iram_init_request; break;
        case FLASH_OP_IRAM_ACTIVATE: operation.iram_handler = iram_activate_request; break;
        default: break;
    }
    return operation;
}

int run_flash_operation(programming_context& context, flash_operation* operation) {
    if (operation == nullptr) {
        console_printf("\nContext of operation is not initialized \n");
        return 2;
    }
    if (operation->op_code > FLASH_OP_IRAM_ACTIVATE) {
        console_printf("\nUnknown code of operation \n");
        return 2;
    }
    if (operation->op_code == FLASH_OP_READ_STATUS) {
        if (operation->status_handler == nullptr) {
            console_printf("\nHandler of read flash status operation is not set \n");
            return 2;
        }
        return operation->status_handler(context, operation->status_word);
    }
    if (operation->op_code >= FLASH_OP_IRAM_WRITE) {
        if (operation->iram_handler == nullptr) {
            console_printf("\nHandler of iram operation is not set \n");
            return 2;
        }
        return operation->iram_handler(context);
    }
    if (operation->flash_handler == nullptr) {
        console_printf("\nHandler of flash operation is not set \n");
        return 2;
    }
    return operation->flash_handler(context, operation->parameter);
}

int run_with_retries(programming_context& context, flash_operation* operation) {
    int result = 2;
    for (uint32_t attempt = 1; attempt <= FLASH_RETRY_ATTEMPTS; ++attempt) {
        result = run_flash_operation(context, operation);
        if (result == 0) {
            return 0;
        }
        console_printf("\nAttempt %u out of %u is failed.\n", attempt, FLASH_RETRY_ATTEMPTS);
        if (attempt < FLASH_RETRY_ATTEMPTS) {
            fw_identity polled{};
            const int polling = poll_chip(*context.port, context.dest, RETRY_POLLINGS, RETRY_POLL_WAIT_MS, polled);
            console_printf("Polling %s\n", polling == 0 ? "succeeded" : "failed");
        }
    }
    return result;
}

int poll_chip(port_object& port, const dest_address& dest, uint32_t pollings, uint32_t wait_ms, fw_identity& identity) {
    for (uint32_t k = 1; k <= pollings; ++k) {
        if (read_fw_identity(port, dest, identity) == 0) {
            return 0;
        }
        console_printf("Waiting %u ms before next polling. %u/%u pollings remaining\n", wait_ms, pollings - k,
                       pollings);
        wait_until(ex_get_tick_count(), wait_ms);
    }
    return 2;
}

int wait_flash_idle(programming_context& context, uint32_t timeout_ms, flash_progress progress) {
    const uint32_t start = ex_get_tick_count();
    uint32_t last_good = start;
    uint32_t cycle_start = start;
    bool first = true;
    for (;;) {
        if (!first) {
            wait_until(cycle_start, STATUS_PERIOD_MS);
        }
        first = false;
        cycle_start = ex_get_tick_count();
        const uint32_t elapsed = cycle_start - start;
        if (elapsed > timeout_ms) {
            return 2;
        }
        flash_operation status = make_flash_operation(FLASH_OP_READ_STATUS, 0);
        const int read = run_flash_operation(context, &status);
        const uint32_t now = ex_get_tick_count();
        if (read == 0) {
            last_good = now;
            if ((status.status_word & FLASH_BUSY_BIT) == 0) {
                return 0;
            }
            if (progress != nullptr) {
                progress(elapsed, timeout_ms);
            }
            continue;
        }
        const uint32_t since = now - last_good;
        if (since > STATUS_FAILURE_LIMIT_MS) {
            console_printf("Error: Read flash status has failed multiple times for more than %u ms. Aborting Erase.\n",
                           STATUS_FAILURE_LIMIT_MS);
            return 2;
        }
        console_printf(
            "Warning: Read flash status has failed for last %u ms, yet %u ms remaining. Waiting %u ms before next "
            "attempt\n",
            since, STATUS_FAILURE_LIMIT_MS - since, STATUS_RETRY_PAUSE_MS);
        wait_until(ex_get_tick_count(), STATUS_RETRY_PAUSE_MS);
        if (progress != nullptr) {
            progress(elapsed, timeout_ms);
        }
    }
}
