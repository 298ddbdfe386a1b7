#include "flash/bank_table.h"

#include <cstring>

#include "flash/flash_report.h"
#include "flash/upt_file.h"

namespace {

// Bytes of the image-level header of the bank table and start-header layouts.
constexpr size_t IMAGE_HEADER_SIZE = 20;
constexpr size_t BANK_TABLE_ENTRY_SIZE = 16;
// Bytes of a bank's header that are read: a firmware header, a full UPT header.
constexpr size_t FW_BANK_HEADER_SIZE = 20;
constexpr size_t UPT_BANK_HEADER_SIZE = 28;
constexpr size_t BANK_HEADER_CAPACITY = 28;

enum scan_result { SCAN_MORE, SCAN_COMPLETE, SCAN_FAILED };

enum image_phase { PHASE_HEADER, PHASE_TABLE, PHASE_BANKS };

// Reading state of the bank-table and start-header layouts. The data bytes of
// the records form one stream; fields are gathered byte by byte, so a field
// continues into the next data record.
struct start_layout_scan {
    uint32_t tag;
    uint32_t kind;
    image_description* out;
    const flash_report* report;  // where the banks that do not fit are noted
    image_phase phase;

    uint8_t header[IMAGE_HEADER_SIZE];
    size_t header_have;
    uint32_t header_address;  // absolute address of the first data byte

    uint32_t bank_count;  // as listed by the table
    uint32_t stored;      // min(bank_count, IMAGE_MAX_BANKS)
    uint32_t table_have;  // table bytes gathered
    uint8_t word[4];

    uint32_t current;           // first bank not yet found or passed
    bool reading_bank_header;   // the current bank's header continues in the next record
    uint8_t bank_header[BANK_HEADER_CAPACITY];
    size_t bank_header_have;
};

constexpr char DROPPED_FIELD_NAMES[4][20] = {"bank info", "ParentBankNumber", "StartAddress", "Size"};

void finish_bank(start_layout_scan& scan) {
    bank_entry& bank = scan.out->entries[scan.current];
    const uint8_t* h = scan.bank_header;
    if (bank.is_upt) {
        board_description board = decode_board_word(fw_word(h, scan.kind));
        bank.setup = board.setup;
        bank.board = board.board;
        bank.device = board.device;
        bank.file_version = board.file_version;
        identity_from_info_words(fw_word(h + 24, scan.kind), fw_word(h + 20, scan.kind), bank.identity);
    } else {
        identity_from_info_words(fw_word(h + 12, scan.kind), fw_word(h + 16, scan.kind), bank.identity);
    }
    bank.exists = 1;
    scan.reading_bank_header = false;
    ++scan.current;
}

// The image-level header; on its completion checks it and sets up the table.
scan_result take_header_byte(start_layout_scan& scan, uint8_t byte) {
    scan.header[scan.header_have++] = byte;
    if (scan.header_have == 4 && !is_image_magic(fw_word(scan.header, scan.kind))) {
        return SCAN_FAILED;
    }
    if (scan.header_have < IMAGE_HEADER_SIZE) {
        return SCAN_MORE;
    }
    image_description& out = *scan.out;
    if (scan.tag == LAYOUT_START_HEADER) {
        out.count = 1;
        bank_entry& entry = out.entries[0];
        entry = bank_entry{};
        entry.StartAddress = scan.header_address;
        identity_from_info_words(fw_word(scan.header + 12, scan.kind), fw_word(scan.header + 16, scan.kind),
                                 entry.identity);
        entry.exists = 1;
        return SCAN_COMPLETE;
    }
    uint32_t header_length = fw_word(scan.header + 8, scan.kind);
    uint32_t count = fw_word(scan.header + 16, scan.kind);
    if (count > BANK_TABLE_MAX_BANKS || header_length != 24 + BANK_TABLE_ENTRY_SIZE * count) {
        return SCAN_FAILED;
    }
    scan.bank_count = count;
    scan.stored = count < IMAGE_MAX_BANKS ? count : static_cast<uint32_t>(IMAGE_MAX_BANKS);
    out.count = scan.stored;
    for (uint32_t i = 0; i < scan.stored; ++i) {
        out.entries[i] = bank_entry{};
        out.entries[i].number = i + 1;
    }
    if (count == 0) {
        return SCAN_COMPLETE;  // a table of no banks describes nothing
    }
    scan.phase = PHASE_TABLE;
    return SCAN_MORE;
}

void take_table_byte(start_layout_scan& scan, uint8_t byte) {
    scan.word[scan.table_have % 4] = byte;
    ++scan.table_have;
    if (scan.table_have % 4 == 0) {
        uint32_t index = (scan.table_have - 1) / BANK_TABLE_ENTRY_SIZE;
        uint32_t field = ((scan.table_have - 1) % BANK_TABLE_ENTRY_SIZE) / 4;
        uint32_t value = fw_word(scan.word, scan.kind);
        if (index < IMAGE_MAX_BANKS) {
            bank_entry& bank = scan.out->entries[index];
            switch (field) {
                case 0: bank.is_upt = (value & 0xFFFF) == 1 ? 0 : 1; break;
                case 1: bank.ParentBankNumber = value; break;
                case 2: bank.StartAddress = value; break;
                default: bank.Size = value; break;
            }
        } else {
            report_note(*scan.report, {.kind = FLASH_NOTE_BANK_FIELD_DROPPED,
                                       .count = index + 1,
                                       .total = static_cast<uint32_t>(IMAGE_MAX_BANKS),
                                       .text = DROPPED_FIELD_NAMES[field]});
        }
    }
    if (scan.table_have == BANK_TABLE_ENTRY_SIZE * scan.bank_count) {
        scan.phase = PHASE_BANKS;
        scan.current = 0;
    }
}

// True when a bank listed after the current one, above it, starts before
// end: the record reaches it, so the current bank's header, not seen so far,
// would only come out of order (the current bank holds the later one).
bool later_bank_reached(const start_layout_scan& scan, uint64_t end) {
    const uint32_t current_start = scan.out->entries[scan.current].StartAddress;
    for (uint32_t k = scan.current + 1; k < scan.stored; ++k) {
        const uint32_t later = scan.out->entries[k].StartAddress;
        if (later > current_start && later < end) {
            return true;
        }
    }
    return false;
}

// Looks for the banks' headers in data[from, count) of a record whose first
// data byte is at absolute address start. In the record that ends the table
// (table_record) only headers after the table are read and no bank is
// given up; the banks are looked for in the records that follow.
scan_result scan_banks(start_layout_scan& scan, const uint8_t* data, size_t from, size_t count, uint32_t start,
                       bool table_record) {
    size_t i = from;
    const uint64_t end = static_cast<uint64_t>(start) + count;
    for (;;) {
        if (scan.reading_bank_header) {
            size_t need = (scan.out->entries[scan.current].is_upt ? UPT_BANK_HEADER_SIZE : FW_BANK_HEADER_SIZE) -
                          scan.bank_header_have;
            size_t take = need < count - i ? need : count - i;
            memcpy(scan.bank_header + scan.bank_header_have, data + i, take);
            scan.bank_header_have += take;
            i += take;
            if (take < need) {
                return SCAN_MORE;  // the header continues in the next data record
            }
            finish_bank(scan);
            if (scan.current == scan.bank_count) {
                return SCAN_COMPLETE;  // the last bank's header has been read
            }
            continue;
        }
        if (scan.current >= scan.stored) {
            return SCAN_MORE;  // nothing more to look for; read on to the end-of-file record
        }
        const bank_entry& bank = scan.out->entries[scan.current];
        const uint32_t first = table_record ? start + static_cast<uint32_t>(i) : start;
        if (bank.StartAddress >= first && bank.StartAddress < end) {
            i = bank.StartAddress - start;
            scan.reading_bank_header = true;
            scan.bank_header_have = 0;
            continue;
        }
        if (table_record) {
            return SCAN_MORE;
        }
        // A bank that ended before this record, or that a later bank shows
        // to be passed, is not in the file.
        const bool ended = static_cast<uint64_t>(bank.StartAddress) + bank.Size <= start;
        if (bank.StartAddress < start && (ended || later_bank_reached(scan, end))) {
            ++scan.current;
            continue;
        }
        return SCAN_MORE;  // the bank lies beyond this record, or may still come
    }
}

scan_result scan_start_layout_record(start_layout_scan& scan, const hex_record& record, uint32_t start) {
    size_t i = 0;
    size_t count = record.byte_count;
    const bool table_record = scan.phase != PHASE_BANKS;
    if (scan.phase == PHASE_HEADER && scan.header_have == 0 && count > 0) {
        scan.header_address = start;
    }
    while (i < count && scan.phase != PHASE_BANKS) {
        if (scan.phase == PHASE_HEADER) {
            scan_result result = take_header_byte(scan, record.record_data[i++]);
            if (result != SCAN_MORE) {
                return result;
            }
        } else {
            take_table_byte(scan, record.record_data[i++]);
        }
    }
    if (scan.phase != PHASE_BANKS) {
        return SCAN_MORE;
    }
    if (i == 0 && !scan.reading_bank_header && scan.current >= IMAGE_MAX_BANKS &&
        scan.bank_count > IMAGE_MAX_BANKS) {
        report_note(*scan.report, {.kind = FLASH_NOTE_BANK_HEADER_DROPPED,
                                   .count = static_cast<uint32_t>(IMAGE_MAX_BANKS + 1),
                                   .total = static_cast<uint32_t>(IMAGE_MAX_BANKS)});
        return SCAN_MORE;
    }
    return scan_banks(scan, record.record_data, i, count, start, table_record);
}

// How one layout attempt ended. A cut-off image is no description at all:
// its MagicNumber was valid but the end-of-file record came before its
// header or table was complete, so no other layout may describe it.
enum layout_attempt { LAYOUT_FITS, LAYOUT_DOES_NOT_FIT, LAYOUT_CUT_OFF };

layout_attempt does_not_fit(image_description& out) {
    out.count = 0;
    return LAYOUT_DOES_NOT_FIT;
}

// Record types that carry no image data (start segment, start linear
// address): the description reader passes over them.
bool is_start_address_record(const hex_record& record) {
    return record.record_type == HEX_RECORD_START_SEGMENT_ADDRESS ||
           record.record_type == HEX_RECORD_START_LINEAR_ADDRESS;
}

// What the next record of an image is to a layout reader.
enum layout_record { LAYOUT_RECORD_DATA, LAYOUT_RECORD_END, LAYOUT_RECORD_BAD };

// Reads up to the next data record or the end-of-file record: start address
// records are passed over, base address records set `linear` under
// `linear_mask`. BAD for a line that is not a record, a missing end-of-file
// record or any other record type.
layout_record next_layout_record(fw_file& file, hex_record& record, uint32_t linear_mask, uint32_t& linear) {
    for (;;) {
        if (read_hex_record(file, record) != HEX_READ_RECORD) {
            return LAYOUT_RECORD_BAD;
        }
        if (is_start_address_record(record)) {
            continue;
        }
        if (hex_sets_base_address(record)) {
            linear = hex_base_address(record, linear_mask);
            continue;
        }
        switch (record.record_type) {
            case HEX_RECORD_DATA:
                return LAYOUT_RECORD_DATA;
            case HEX_RECORD_END_OF_FILE:
                return LAYOUT_RECORD_END;
            default:
                return LAYOUT_RECORD_BAD;
        }
    }
}

// The bank-table and start-header layouts.
layout_attempt read_start_layout(fw_file& file, uint32_t tag, image_description& out, const flash_report& report) {
    start_layout_scan scan{};
    scan.tag = tag;
    scan.kind = file.file_kind;
    scan.out = &out;
    scan.report = &report;
    scan.phase = PHASE_HEADER;
    out.count = 0;

    uint32_t linear = 0;
    hex_record record;
    for (;;) {
        const layout_record next = next_layout_record(file, record, HEX_ELA_MASK_64MIB, linear);
        if (next == LAYOUT_RECORD_BAD) {
            return does_not_fit(out);  // a line that is not a record, or no end-of-file record
        }
        if (next == LAYOUT_RECORD_END) {
            // A header or table cut short behind a valid MagicNumber is no
            // description; a bank header cut short leaves that bank not found.
            if (scan.phase != PHASE_BANKS) {
                const bool magic_valid = scan.header_have >= 4;
                out.count = 0;
                return magic_valid ? LAYOUT_CUT_OFF : LAYOUT_DOES_NOT_FIT;
            }
            if (scan.reading_bank_header) {
                scan.out->entries[scan.current].identity = fw_identity{};
            }
            return LAYOUT_FITS;
        }
        switch (scan_start_layout_record(scan, record, linear + record.address)) {
            case SCAN_MORE:
                break;
            case SCAN_COMPLETE:
                return LAYOUT_FITS;
            case SCAN_FAILED:
                return does_not_fit(out);
        }
    }
}

// The fixed-address layouts: the MagicNumber at magic_address and, below it,
// the FW info word and the Extended FW info word. The twelve bytes are
// gathered from whichever data records hold them.
layout_attempt read_fixed_layout(fw_file& file, uint32_t magic_address, image_description& out) {
    const uint32_t base = magic_address - 8;
    uint8_t window[12] = {};
    bool known[12] = {};
    bool magic_seen = false;

    out.count = 1;
    out.entries[0] = bank_entry{};

    uint32_t linear = 0;
    hex_record record;
    for (;;) {
        const layout_record next = next_layout_record(file, record, HEX_ELA_MASK_4MIB, linear);
        if (next == LAYOUT_RECORD_BAD) {
            return does_not_fit(out);
        }
        if (next == LAYOUT_RECORD_END) {
            if (magic_seen) {
                return does_not_fit(out);  // a MagicNumber cut short is not a valid one
            }
            return LAYOUT_FITS;  // the single entry was not found
        }
        uint32_t start = linear + record.address;
        for (uint32_t k = 0; k < 12; ++k) {
            uint32_t address = base + k;
            if (address >= start && address - start < record.byte_count) {
                window[k] = record.record_data[address - start];
                known[k] = true;
            }
        }
        if (magic_address >= start && magic_address - start < record.byte_count) {
            magic_seen = true;
        }
        if (!magic_seen || !(known[8] && known[9] && known[10] && known[11])) {
            continue;
        }
        if (!is_image_magic(fw_word(window + 8, file.file_kind))) {
            return does_not_fit(out);
        }
        bank_entry& entry = out.entries[0];
        entry.StartAddress = base;
        identity_from_info_words(fw_word(window + 4, file.file_kind), fw_word(window, file.file_kind),
                                 entry.identity);
        entry.exists = 1;
        return LAYOUT_FITS;
    }
}

layout_attempt attempt_layout(fw_file& file, uint32_t layout_tag, image_description& out,
                              const flash_report& report) {
    out.count = 0;
    switch (layout_tag) {
        case LAYOUT_BANK_TABLE:
        case LAYOUT_START_HEADER:
            return read_start_layout(file, layout_tag, out, report);
        case LAYOUT_QN41_FIXED:
            return read_fixed_layout(file, QN41_MAGIC_ADDRESS, out);
        case LAYOUT_BRESKA_FIXED:
            return read_fixed_layout(file, BRESKA_MAGIC_ADDRESS, out);
        default:
            return LAYOUT_DOES_NOT_FIT;
    }
}

}  // namespace

bool is_image_magic(uint32_t word) {
    return word == IMAGE_MAGIC_A || word == IMAGE_MAGIC_B;
}

int read_bank_table(fw_file& file, uint32_t layout_tag, image_description& out, const flash_report& report) {
    return attempt_layout(file, layout_tag, out, report) == LAYOUT_FITS ? 0 : 2;
}

int describe_fw_file(const char* path, image_description& out, const flash_report& report) {
    out.count = 0;
    fw_file file;
    const int status = open_fw_file(path, file, report);
    if (status != 0) {
        return status;
    }
    return describe_open_fw_file(file, path, out, report);
}

int describe_open_fw_file(fw_file& file, const char* path, image_description& out, const flash_report& report) {
    out.count = 0;
    if (file.file_kind == FW_FILE_UPT) {
        upt_header header{};
        if (read_upt_header(file, UPT_LAYOUT_FULL, header) != 0 &&
            read_upt_header(file, UPT_LAYOUT_SHORT, header) != 0) {
            report_note(report, {.kind = FLASH_NOTE_UPT_NOT_DESCRIBED, .path = path});
            return 2;
        }
        out.count = 1;
        bank_entry& entry = out.entries[0];
        entry = bank_entry{};
        entry.is_upt = 1;
        entry.exists = 1;
        entry.setup = header.setup;
        entry.board = header.board;
        entry.device = header.device;
        entry.file_version = header.file_version;
        entry.identity = header.identity;
        return 0;
    }
    constexpr uint32_t TRY_ORDER[] = {LAYOUT_BANK_TABLE, LAYOUT_START_HEADER, LAYOUT_QN41_FIXED,
                                      LAYOUT_BRESKA_FIXED};
    for (uint32_t tag : TRY_ORDER) {
        if (rewind_fw_file(file) != 0) {
            continue;
        }
        const layout_attempt attempt = attempt_layout(file, tag, out, report);
        if (attempt == LAYOUT_FITS) {
            return 0;
        }
        if (attempt == LAYOUT_CUT_OFF) {
            break;
        }
    }
    out.count = 0;
    report_note(report, {.kind = FLASH_NOTE_IMAGE_NOT_DESCRIBED, .path = path});
    return 2;
}

bool first_found_identity(const image_description& description, fw_identity& out) {
    for (uint32_t i = 0; i < description.count && i < IMAGE_MAX_BANKS; ++i) {
        if (description.entries[i].exists) {
            out = description.entries[i].identity;
            return true;
        }
    }
    out = fw_identity{};
    return false;
}
