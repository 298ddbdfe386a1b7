// The description of a bank-table image: one bank a line, in flash order,
// its kind and then key=value words ('#' starts a comment):
//
//   firmware file=boot.bin family=QN63 fw-version=2.3.4
//   firmware file=app.bin identity=D020340000000000 start=0x40000 size=0x40000
//   upt leaves=board.txt family=QN63 fw-version=2.3.4 parent=2 setup=1 board=2 device=3 file-version=4
//
// firmware: file (the binary), the chip identity (family, fw-version, side,
//           or identity), offset (of the binary in the bank; default 20)
// upt:      leaves (a leaf list), the chip identity, setup, board, device,
//           file-version
// both:     start, size (default: the next 4 KiB boundary, the content
//           rounded up to 4 KiB), parent (ParentBankNumber, default 0)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chip_identity.h"
#include "image_layouts.h"
#include "upt_content.h"

namespace mkimage {

struct bank_line {
    int line = 0;
    bool is_upt = false;
    std::string file;  // firmware: the binary; upt: the leaf list
    identity_choice identity;
    bool start_given = false, size_given = false, offset_given = false;
    uint32_t start = 0, size = 0, offset = 0, parent = 0;
    board_description board;
};

// False with "line N: what is wrong" for a line that is not a bank.
[[nodiscard]] bool read_bank_description(const std::string& text, std::vector<bank_line>& out, std::string& error);

// The plan of a described bank: where the line asks it to go, its content
// still to be made.
[[nodiscard]] bank_plan plan_of(const bank_line& line);

}  // namespace mkimage
