// Image lines through the flash engine's block gathering: the first bytes
// choose the family group, the block size, the word order and a partial
// range; the rest is the image, handed over line by line. No transport is
// open, so every block that is sent fails (with its retries) and the blocks,
// partial pieces and addresses must stay inside the context's buffer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "commands/tool_ports.h"
#include "flash/flash_engine.h"
#include "flash/partial_range.h"
#include "flash/intel_hex.h"
#include "common/clock.h"

namespace {

// A clock whose sleeps pass at once: the retries' pauses cost nothing.
uint32_t g_ticks = 0;
uint32_t ticks() { return g_ticks; }
void skip(uint32_t ms) { g_ticks += ms; }

uint32_t take32(const uint8_t*& data, size_t& size) {
    uint32_t value = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) value = (value << 8) | *data;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engine's notes are not the point here; what it prints below them is not either.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
    set_clock_hooks({.tick_count = ticks, .timestamp_us = nullptr});
    set_sleep_hook(skip);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const uint8_t mode = *data++;
    --size;
    const int32_t block_size = static_cast<int32_t>(take32(data, size) % 4200) - 4;
    const uint32_t offset = take32(data, size) & ~3u;
    const uint32_t length = (size > 0 ? *data++ : 0) * 4u;
    if (size > 0) --size;

    static programming_context context;
    flash_result result{};
    fw_identity chip{};
    chip.family = (mode & 1) ? ZEQ_CHIP_FAMILY_QN41 : ZEQ_CHIP_FAMILY_QN63;
    dest_address dest{};
    start_flash_call(context, get_transport(0), 0, dest, SILENT_FLASH_REPORT, result);
    prepare_programming_context(context, chip);
    (void)context.ops->init_programmer(context, block_size);
    if (mode & 2) (void)set_partial_range(context, (mode & 4) ? PARTIAL_INCLUDE : PARTIAL_EXCLUDE, offset, length);
    const bool little_endian = (mode & 8) != 0;
    const uint32_t code = (mode & 16) ? FLASH_OP_VERIFY : FLASH_OP_BURN;

    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        char line[HEX_LINE_CAPACITY] = {};
        const size_t n = end - start < HEX_LINE_CAPACITY - 1 ? end - start : HEX_LINE_CAPACITY - 1;
        memcpy(line, text.data() + start, n);
        (void)context.ops->program_hex_line(context, code, 1, line, HEX_LINE_CAPACITY, little_endian);
        if (context.block_fill > ZEQ_FLASH_MAX_DATA_BLOCK_SIZE) __builtin_trap();
        start = end + 1;
    }
    return 0;
}
