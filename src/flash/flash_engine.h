// The flash programming engine: erases, writes and verifies the banks of a
// chip's flash and loads images into its internal RAM, through leaf set
// requests on the EPROM leaf and the IRAM leaf. Images arrive line by line
// (Intel HEX); their data bytes are gathered into blocks, each block is one
// request, a failed request is repeated with a chip poll in between, and the
// flash status is polled until the flash is no longer busy. Everything it
// has to say goes to the call's report table as notes (flash/flash_report.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "flash/flash_report.h"
#include "protocol/fw_identity.h"
#include "transport/transport_table.h"
#include "protocol/zeq_types.h"

constexpr uint32_t ZEQ_FLASH_MAX_DATA_BLOCK_SIZE = 4060;
// The largest block one request can carry: 28 frame bytes, the 8-byte flash
// command header and the block must fit the 12-bit frame length (4095).
constexpr uint32_t ZEQ_FLASH_LARGEST_FITTING_BLOCK = 4056;
constexpr uint32_t ZEQ_FLASH_DEFAULT_BLOCK_SIZE = 448;
constexpr uint32_t ZEQ_FLASH_HEADER_SIZE = 8;
constexpr uint32_t ZEQ_EPROM_LEAF_ADDRESS = 0x00010100;
constexpr uint32_t ZEQ_IRAM_LEAF_ADDRESS = 0x00010E00;
constexpr uint8_t ZEQ_FLASH_WHOLE_FLASH = 0xFF;
constexpr uint32_t FLASH_RETRY_ATTEMPTS = 3;

// Engine actions; a flash operation names one of them so it can be repeated.
// The flash commands are named by theirs: ERASE, BURN, VERIFY and LOAD (the
// image written to IRAM).
enum flash_op_code : uint32_t {
    FLASH_OP_ERASE = 0,
    FLASH_OP_READ_STATUS = 1,
    FLASH_OP_BURN = 2,
    FLASH_OP_VERIFY = 3,
    FLASH_OP_IRAM_WRITE = 4,
    FLASH_OP_LOAD = FLASH_OP_IRAM_WRITE,
    FLASH_OP_IRAM_INIT = 5,
    FLASH_OP_IRAM_ACTIVATE = 6,
};

// Commands of the flash command header.
enum flash_command_byte : uint8_t {
    FLASH_CMD_READ = 0,
    FLASH_CMD_WRITE = 1,
    FLASH_CMD_ERASE = 2,
    FLASH_CMD_STATUS = 3,
};

struct programming_context;

// One engine action with the handler its code needs (the others are null).
struct flash_operation {
    uint32_t op_code;
    int (*flash_handler)(programming_context& context, uint8_t parameter);  // erase, burn, verify
    uint8_t parameter;  // bank number; 0 for IRAM
    int (*status_handler)(programming_context& context, uint32_t& status_word);  // status read
    uint32_t status_word;
    int (*iram_handler)(programming_context& context);  // IRAM write, init, activate
};

// The operations of one family group. Every member returns 0 or 2 after its
// notes; the IRAM members are null in the older group's table.
struct programmer_ops {
    // Resets the block state; requested_size -1 means none was given.
    int (*init_programmer)(programming_context& context, int32_t requested_size);
    int (*burn_block)(programming_context& context, uint8_t bank);
    int (*verify_block)(programming_context& context, uint8_t bank);
    int (*start_block)(programming_context& context, uint32_t address);
    // Adds one word at address to the block; sends the block with operation
    // (with retries) once it is full.
    int (*append_word)(programming_context& context, uint32_t word, uint32_t address, flash_operation* operation);
    // One line of an image; code is the flushing operation (burn, verify or IRAM write).
    int (*program_hex_line)(programming_context& context, uint32_t code, uint8_t bank, const char* line,
                            size_t capacity, bool little_endian);
    // Reports the progress of the wait for the flash after the erase request;
    // a wait that fails names FLASH_STAGE_IDLE_WAIT in the call's result.
    int (*erase_bank)(programming_context& context, uint8_t bank);
    int (*iram_init)(programming_context& context);
    int (*iram_write_block)(programming_context& context);
    int (*iram_activate)(programming_context& context);
};

// What the family group of a chip decides.
struct flash_group {
    bool older;                // BRESKA and QN41
    uint32_t busy_timeout_ms;  // 60000 or 240000
    uint32_t ela_mask;         // extended linear address mask of image records
};

[[nodiscard]] flash_group flash_group_of(int32_t family);
// The operation table of the family's group.
[[nodiscard]] const programmer_ops& programmer_ops_for(int32_t family);
// Erase length field (4 KiB units) of a bank for the family.
[[nodiscard]] uint16_t erase_length_of(int32_t family, uint8_t bank);

// Where a flash call runs and where it reports: set once when the call
// starts and kept while the context is prepared again.
struct flash_call {
    port_object* port;           // the port of the call; null when there is none
    uint32_t device;             // how the messages name it (its device index)
    dest_address dest;           // passed with every request
    const flash_report* report;  // never null
    flash_result* result;        // never null; filled as the call goes
    uint32_t stage_start_ms;     // the tick at which the call entered its current stage
};

// The state of one flash call: its port and report, the chip, the block
// being gathered, the partial ranges and the buffers of its requests. It
// belongs to the call (on its stack), never to the process.
struct programming_context {
    flash_call call;
    const programmer_ops* ops;
    fw_identity chip;
    uint32_t eprom_leaf;
    uint32_t ext_address;
    uint32_t record_address;
    uint32_t next_address;  // 0xFFFFFFFF: no block yet
    uint32_t block_address;
    uint32_t block_fill;
    uint32_t block_size;
    uint8_t block_data[ZEQ_FLASH_MAX_DATA_BLOCK_SIZE];
    uint8_t exclude_set;
    uint32_t exclude_address, exclude_size;
    uint8_t include_set;
    uint32_t include_address, include_size;
    uint8_t end_of_file;  // 1 while the last record handled was the end-of-file record
    // The payload of every request and the data a reply hands back.
    uint8_t payload[ZEQ_FLASH_HEADER_SIZE + ZEQ_FLASH_MAX_DATA_BLOCK_SIZE];
    uint8_t value[ZEQ_MAX_DATA_SIZE];
};

// Clears the whole context and sets the call: its port, destination, report
// table and result record (cleared too).
void start_flash_call(programming_context& context, port_object* port, uint32_t device, const dest_address& dest,
                      const flash_report& report, flash_result& result);

// Clears the context but its call and fills it for a chip: identity, the
// default EPROM leaf and the group's operation table.
void prepare_programming_context(programming_context& context, const fw_identity& chip);

// The port's owner asked the call to stop (port_stop_requested): marks the
// result cancelled. Read at every request boundary: before an attempt, a
// chip poll, a status read and an image line; the call then ends without
// sending more and without the notes of a failure.
[[nodiscard]] bool flash_call_stopped(programming_context& context);

// The call enters stage, unless it is there already: the time of the stage
// before is kept in the result's stages and the new one's starts.
void enter_stage(programming_context& context, flash_stage stage);
// Keeps the time of the stage the call is in; the call ends there.
void end_stage(programming_context& context);

// Keeps the result code of a request that failed, and whether it waited out
// its time-out, in the call's result.
void note_failed_request(programming_context& context, int32_t result_code);

[[nodiscard]] flash_operation make_flash_operation(uint32_t code, uint8_t parameter);
// One attempt; operation may be null (then it fails with its note).
[[nodiscard]] int run_flash_operation(programming_context& context, flash_operation* operation);
// Up to three attempts with a chip poll between them; each attempt made again
// counts in the result's retries.
[[nodiscard]] int run_with_retries(programming_context& context, flash_operation* operation);

// Reads the chip's identity through the call's port up to pollings times,
// wait_ms apart while it fails.
[[nodiscard]] int poll_chip(programming_context& context, uint32_t pollings, uint32_t wait_ms, fw_identity& identity);

// Polls the flash status every 500 ms until the flash is idle (0), the flash
// stays busy past timeout_ms or no status read succeeds for 10 s (2). With
// with_progress, every busy poll reports the time waited of timeout_ms as
// progress of FLASH_STAGE_IDLE_WAIT.
[[nodiscard]] int wait_flash_idle(programming_context& context, uint32_t timeout_ms, bool with_progress);

