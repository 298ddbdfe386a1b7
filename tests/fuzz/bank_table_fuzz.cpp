// The image description readers: any file, every layout, both word orders.
#include <cstdint>
#include <vector>

#include "flash/bank_table.h"
#include "flash/flash_report.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    return 0;
}

namespace {

// Opens the input once per file kind and tries all four layout tags on that one stream.
int run_one(const uint8_t* data, size_t size) {
    const uint32_t tags[] = {LAYOUT_BANK_TABLE, LAYOUT_START_HEADER, LAYOUT_QN41_FIXED, LAYOUT_BRESKA_FIXED};
    for (uint32_t kind : {FW_FILE_HEX, FW_FILE_IHEX}) {
        fuzz_file input(data, size, kind);
        if (!input.ok()) {
            return 0;
        }
        for (uint32_t tag : tags) {
            // The previous tag's read moved the stream, so each tag has to start from the
            // beginning again.
            if (rewind_fw_file(input.file) != 0) {
                return 0;
            }
            // Cleared for each tag, so banks found under one layout cannot leak into the next.
            image_description description{};
            if (read_bank_table(input.file, tag, description, SILENT_FLASH_REPORT) == 0) {
                // The bound is required only of successful reads, and is checked before the
                // description is used further.
                if (description.count > IMAGE_MAX_BANKS) {
                    __builtin_trap();
                }
                fw_identity identity;
                (void)first_found_identity(description, identity);
            }
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as a file, and the bytes made into well-formed records.
    run_one(data, size);
    // Inputs under four bytes yield no record, so the second run then gets empty text.
    std::vector<uint8_t> text = hex_text_from_bytes(data, size);
    return run_one(text.data(), text.size());
}
