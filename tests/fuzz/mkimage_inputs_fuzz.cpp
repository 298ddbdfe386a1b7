// Feeds arbitrary bytes to kestrum-mkimage's readers of user files, the bank
// description and the leaf list, and writes what they accept as a UPT file
// and a bank table. Whatever the numbers in the text say, nothing may read
// or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bank_description.h"
#include "hex_output.h"
#include "image_layouts.h"
#include "leaf_list.h"
#include "upt_content.h"

using namespace mkimage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::vector<leaf_value> leaves;
    if (read_leaf_list(text, leaves, error)) {
        for (upt_layout layout : {upt_layout::full, upt_layout::short_header}) {
            upt_data upt;
            if (make_upt_data(leaves, identity_words{}, board_description{}, layout, upt, error)) {
                image_map map;
                map.pieces.push_back({upt.address, upt.data});
                (void)intel_hex_text(map);
            }
        }
    }
    std::vector<bank_line> lines;
    if (read_bank_description(text, lines, error)) {
        std::vector<bank_plan> banks;
        for (const bank_line& line : lines) {
            identity_words identity;
            (void)resolve_identity(line.identity, spelling::key, identity, error);
            bank_plan bank = plan_of(line);
            const uint32_t offset = line.offset_given && line.offset % 4 == 0 && line.offset >= FW_HEADER_SIZE
                                        ? line.offset
                                        : FW_HEADER_SIZE;
            bank.content = firmware_bank(identity, bytes(line.file.begin(), line.file.end()), offset);
            banks.push_back(std::move(bank));
        }
        image_map map;
        if (bank_table_image(banks, map, error)) {
            (void)intel_hex_text(reversed_words(map));
        }
    }
    return 0;
}
