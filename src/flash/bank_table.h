// The description an image carries of itself: a bank table at its start, one
// firmware header at its start, or a firmware header at a fixed address, by
// chip generation. The reader tries the layouts in turn; a UPT file is
// described by its header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flash/intel_hex.h"
#include "protocol/fw_identity.h"

struct flash_report;

// Most banks an image description holds.
constexpr size_t IMAGE_MAX_BANKS = 8;
// Most banks a bank table may list.
constexpr uint32_t BANK_TABLE_MAX_BANKS = 255;

constexpr uint32_t IMAGE_MAGIC_A = 0xBADDC0DE;
constexpr uint32_t IMAGE_MAGIC_B = 0xDEADBEAF;

// Layout tags, named by the chip family whose images use them.
constexpr uint32_t LAYOUT_BANK_TABLE = ZEQ_CHIP_FAMILY_QN63;     // bank table at the image start
constexpr uint32_t LAYOUT_START_HEADER = ZEQ_CHIP_FAMILY_QP7400; // one header at the image start
constexpr uint32_t LAYOUT_QN41_FIXED = ZEQ_CHIP_FAMILY_QN41;     // header words below 0x000BFFDC
constexpr uint32_t LAYOUT_BRESKA_FIXED = ZEQ_CHIP_FAMILY_BRESKA; // header words below 0x00002008

constexpr uint32_t QN41_MAGIC_ADDRESS = 0x000BFFDC;
constexpr uint32_t BRESKA_MAGIC_ADDRESS = 0x00002008;

struct bank_entry {
    uint32_t number;  // position in the bank table from 1; 0 for single entries
    uint32_t is_upt;  // 1 for a UPT bank or a UPT file
    uint32_t ParentBankNumber;
    uint32_t StartAddress;  // absolute address of the bank's header
    uint32_t Size;
    uint16_t setup;
    uint8_t board;
    uint8_t device;
    uint16_t file_version;
    fw_identity identity;  // all zero when the header was not found
    uint8_t exists;        // 1 when the header was found in the file
};

struct image_description {
    uint32_t count;  // 0 to IMAGE_MAX_BANKS
    bank_entry entries[IMAGE_MAX_BANKS];
};

[[nodiscard]] bool is_image_magic(uint32_t word);

// Reads the description of one layout from where the file stands. 0 with the
// description, 2 when the layout does not fit or the image is cut off (a
// valid MagicNumber, then the end-of-file record before the header or table
// is complete). Start-address records (types 3, 5) are passed over. Notes
// only the banks of tables of more than IMAGE_MAX_BANKS banks that do not fit.
[[nodiscard]] int read_bank_table(fw_file& file, uint32_t layout_tag, image_description& out,
                                  const flash_report& report);

// Opens path and describes it whatever its kind: an image by the first layout
// that fits (bank table, start header, QN41, BRESKA; a cut-off image by
// none), a UPT file by its header (full, then short). 0, or 2 after its
// note (the file's, or FLASH_NOTE_IMAGE_NOT_DESCRIBED /
// FLASH_NOTE_UPT_NOT_DESCRIBED).
[[nodiscard]] int describe_fw_file(const char* path, image_description& out, const flash_report& report);
// The same for a file open_fw_file opened (path only names it in the notes).
[[nodiscard]] int describe_open_fw_file(fw_file& file, const char* path, image_description& out,
                                        const flash_report& report);

// The identity of the first entry whose header was found. False, and out
// cleared, when there is none.
[[nodiscard]] bool first_found_identity(const image_description& description, fw_identity& out);
