#include "upt_content.h"

namespace mkimage {

namespace {

constexpr uint32_t UPT_MAGIC = 0xA5A5;  // a 16-bit field, then 16 reserved bits
constexpr uint32_t FULL_HEADER_SIZE = 32;
constexpr uint64_t UPT_SPACE = 0x10000;

uint32_t board_word(const board_description& board) {
    return ((board.setup & 0x3FF) << 22) | ((board.board & 0xFF) << 14) | ((board.device & 0x0F) << 10) |
           (board.file_version & 0x3FF);
}

}  // namespace

bool make_upt_data(const std::vector<leaf_value>& leaves, const identity_words& identity,
                   const board_description& board, upt_layout layout, upt_data& out, std::string& error) {
    const bool full = layout == upt_layout::full;
    out.address = full ? 0 : UPT_SHORT_HEADER_ADDRESS;
    const uint32_t leaf_start = full ? FULL_HEADER_SIZE : UPT_SHORT_HEADER_ADDRESS + FULL_HEADER_SIZE - 4;
    bytes& d = out.data;
    d.clear();
    if (full) {
        put_le32(d, board_word(board));
    }
    put_le32(d, UPT_MAGIC);
    put_le32(d, static_cast<uint32_t>(leaves.size()));
    put_le32(d, 0);
    put_le32(d, leaf_start);
    put_le32(d, identity.extended_fw_info);
    put_le32(d, identity.fw_info);
    put_le32(d, 0);
    for (const leaf_value& leaf : leaves) {
        put_le32(d, leaf.address);
        put_le32(d, static_cast<uint32_t>(leaf.value.size()));
        d.insert(d.end(), leaf.value.begin(), leaf.value.end());
        while (d.size() % 4 != 0) {
            d.push_back(0x00);
        }
        if (out.address + d.size() > UPT_SPACE) {
            error = "line " + std::to_string(leaf.line) +
                    ": the leaf ends past 64 KiB, where a UPT file ends (its records count in 16-bit addresses)";
            return false;
        }
    }
    return true;
}

}  // namespace mkimage
