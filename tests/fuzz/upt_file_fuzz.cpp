// UPT headers of both layouts and the leaf records behind them.
#include <cstdint>
#include <vector>

#include "flash/upt_file.h"
#include "fuzz_file.h"

namespace {

// The context is the running sum in run_one. The size check comes before the loop, which trusts
// leaf_size as its bound.
void touch_leaf(void* context, uint32_t leaf_address, uint32_t leaf_size, const uint8_t* value) {
    if (leaf_size == 0 || leaf_size > UPT_LEAF_BUFFER_SIZE) {
        __builtin_trap();
    }
    uint32_t sum = leaf_address;
    // Reads each byte of the leaf, so a value shorter than its claimed size shows under the
    // sanitizers.
    for (uint32_t i = 0; i < leaf_size; ++i) {
        sum += value[i];
    }
    *static_cast<uint32_t*>(context) += sum;
}

constexpr upt_leaf_ops TOUCH{.apply = touch_leaf};

int run_one(const uint8_t* data, size_t size) {
    fuzz_file input(data, size, FW_FILE_UPT);
    if (!input.ok()) {
        return 0;
    }
    for (uint32_t tag : {UPT_LAYOUT_FULL, UPT_LAYOUT_SHORT}) {
        upt_header header{};
        if (read_upt_header(input.file, tag, header) != 0) {
            continue;
        }
        uint32_t sum = 0;
        uint32_t seen = 0;
        (void)read_upt_leaves(input.file, header, TOUCH, &sum, seen);
        // seen may stay below the header's count when the records end early, but must not pass it.
        if (seen > header.leaf_count) {
            __builtin_trap();
        }
        // The leaf records lie behind the header, so the stream goes back to the start for the
        // next layout.
        if (rewind_fw_file(input.file) != 0) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as a file, and the bytes made into well-formed records.
    run_one(data, size);
    std::vector<uint8_t> text = hex_text_from_bytes(data, size);
    return run_one(text.data(), text.size());
}
