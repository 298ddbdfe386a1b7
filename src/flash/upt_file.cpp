/*
 * Reads the header and the leaves of a UPT image out of its Intel HEX records. Both readers pull
 * records through read_hex_record and keep a scan state between them, since a header or a leaf may
 * be split across records. read_upt_header rewinds the file before and after its scan, so that
 * read_upt_leaves, which reads on from the current position, can start at the first record. The
 * leaf reader takes its start and its count from the decoded header and hands each finished leaf
 * to a callback.
 */
#include "flash/upt_file.h"

#include <cstring>

#include "common/bytes.h"

namespace {

// Header bytes gathered so far, in the full layout's offsets.
struct header_scan {
    uint8_t bytes[UPT_FULL_HEADER_SIZE];
    size_t have;    // bytes gathered, counted from first
    size_t first;   // 0 for the full layout, 4 for the short one
    bool started;
};

enum scan_step { SCAN_MORE, SCAN_DONE, SCAN_BAD_MAGIC };

// Takes the bytes of data[from, count) into the header; stops at its end.
scan_step scan_header_bytes(header_scan& scan, const uint8_t* data, size_t from, size_t count) {
    for (size_t i = from; i < count && scan.first + scan.have < UPT_FULL_HEADER_SIZE; ++i) {
        scan.bytes[scan.first + scan.have++] = data[i];
        // The magic fills offsets 4 and 5, so it is complete after six bytes of the full layout or
        // two of the short one. Testing it here refuses a wrong image before the rest is gathered.
        if (scan.first + scan.have == 6 && get_le16(scan.bytes + 4) != UPT_MAGIC) {
            return SCAN_BAD_MAGIC;
        }
    }
    return scan.first + scan.have == UPT_FULL_HEADER_SIZE ? SCAN_DONE : SCAN_MORE;
}

// Decodes the gathered bytes into a local header and assigns it whole, so out changes only once
// the header is complete. The short layout lacks the board word, and its four board fields stay 0.
void fill_header(const header_scan& scan, upt_header& out) {
    const uint8_t* b = scan.bytes;
    upt_header header{};
    if (scan.first == 0) {
        board_description board = decode_board_word(get_le32(b));
        header.setup = board.setup;
        header.board = board.board;
        header.device = board.device;
        header.file_version = board.file_version;
    }
    header.magic = get_le16(b + 4);
    header.reserved_6 = get_le16(b + 6);
    header.leaf_count = get_le32(b + 8);
    header.reserved_12 = get_le32(b + 12);
    header.leaf_start = get_le32(b + 16);
    // The two words are passed in the reverse of their file order: the one at offset 24 is
    // fw_info, the one at 20 extends it.
    identity_from_info_words(get_le32(b + 24), get_le32(b + 20), header.identity);
    header.reserved_28 = get_le32(b + 28);
    out = header;
}

// The full layout begins at the first data record, whatever its address. Once started, both
// layouts take data records in file order without looking at their addresses again.
int scan_upt_header(fw_file& file, uint32_t layout_tag, upt_header& out) {
    header_scan scan{};
    scan.first = layout_tag == UPT_LAYOUT_FULL ? 0 : 4;
    hex_record record;
    for (;;) {
        hex_read_result read = read_hex_record(file, record);
        if (read != HEX_READ_RECORD) {
            return 2;  // early end of the file, or a line that is not a record
        }
        if (record.record_type == HEX_RECORD_END_OF_FILE) {
            return 2;  // the header is incomplete
        }
        if (record.record_type != HEX_RECORD_DATA) {
            continue;  // base and start addresses carry no header bytes
        }
        size_t from = 0;
        if (!scan.started) {
            if (layout_tag == UPT_LAYOUT_SHORT) {
                // Only the 16-bit record address counts for the short header.
                uint32_t start = record.address;
                // Skips records that do not hold the header's first byte. One that starts 8 bytes
                // below it and holds 16 gives from = 8.
                if (UPT_SHORT_HEADER_ADDRESS < start || UPT_SHORT_HEADER_ADDRESS >= start + record.byte_count) {
                    continue;
                }
                from = UPT_SHORT_HEADER_ADDRESS - start;
            }
            scan.started = true;
        }
        switch (scan_header_bytes(scan, record.record_data, from, record.byte_count)) {
            case SCAN_MORE:
                break;
            case SCAN_BAD_MAGIC:
                return 2;
            case SCAN_DONE:
                fill_header(scan, out);
                return 0;
        }
    }
}

}  // namespace

// Splits the word, from the top, into 10, 8, 4 and 10 bits. For example, 0x00C08C05 gives setup 3,
// board 2, device 3 and file_version 5.
board_description decode_board_word(uint32_t word) {
    return board_description{
        .setup = static_cast<uint16_t>(word >> 22),
        .board = static_cast<uint8_t>((word >> 14) & 0xFF),
        .device = static_cast<uint8_t>((word >> 10) & 0x0F),
        .file_version = static_cast<uint16_t>(word & 0x3FF),
    };
}

void identity_from_info_words(uint32_t fw_info, uint32_t extended_fw_info, fw_identity& identity) {
    identity = fw_identity{};
    for (int i = 0; i < 4; ++i) {
        // Most significant byte first: fw_info 0x01020304 puts 1 in raw[0] and 4 in raw[3]. The
        // extended word follows in raw[4] to raw[7], and raw must be full before the identity is
        // decoded from it.
        identity.raw[i] = static_cast<uint8_t>(fw_info >> (24 - 8 * i));
        identity.raw[4 + i] = static_cast<uint8_t>(extended_fw_info >> (24 - 8 * i));
    }
    decode_fw_identity(identity);
}

int read_upt_header(fw_file& file, uint32_t layout_tag, upt_header& out) {
    if (layout_tag != UPT_LAYOUT_FULL && layout_tag != UPT_LAYOUT_SHORT) {
        return 2;
    }
    if (rewind_fw_file(file) != 0) {
        return 2;
    }
    int status = scan_upt_header(file, layout_tag, out);
    // Done after a failed scan too, so the caller gets the file back at its start. A failure here
    // returns 2 even if out was filled.
    if (rewind_fw_file(file) != 0) {
        return 2;
    }
    return status;
}

namespace {

enum leaf_step { LEAF_ALIGN_ADDRESS, LEAF_ADDRESS, LEAF_ALIGN_SIZE, LEAF_SIZE, LEAF_VALUE };

// Kept across records: a field or value cut off by the end of a record resumes from field_have or
// value_have.
struct leaf_scan {
    leaf_step step;
    uint8_t field[4];
    size_t field_have;
    uint32_t leaf_address;
    uint32_t leaf_size;
    uint32_t value_have;
    uint8_t value[UPT_LEAF_BUFFER_SIZE];
};

enum leaf_result { LEAF_MORE, LEAF_ENOUGH, LEAF_MALFORMED };

// Runs the leaf steps over data[from, count) of a record whose first data
// byte is at address. Fields begin at multiples of 4 of their address; one
// that reaches the end of a record continues at the start of the next one.
leaf_result scan_leaf_bytes(leaf_scan& scan, const uint8_t* data, uint32_t address, size_t from, size_t count,
                            const upt_header& header, const upt_leaf_ops& ops, void* context,
                            uint32_t& leaves_seen) {
    size_t i = from;
    while (i < count) {
        switch (scan.step) {
            case LEAF_ALIGN_ADDRESS:
            case LEAF_ALIGN_SIZE:
                // Skips padding: at address 0x12 two bytes are passed over to reach 0x14. The
                // record's 16-bit address is enough, as base addresses are multiples of 16 and do
                // not change the remainder.
                if ((address + i) % 4 != 0) {
                    ++i;
                    break;
                }
                scan.step = scan.step == LEAF_ALIGN_ADDRESS ? LEAF_ADDRESS : LEAF_SIZE;
                scan.field_have = 0;
                break;
            case LEAF_ADDRESS:
            case LEAF_SIZE:
                scan.field[scan.field_have++] = data[i++];
                if (scan.field_have < 4) {
                    break;
                }
                if (scan.step == LEAF_ADDRESS) {
                    scan.leaf_address = get_le32(scan.field);
                    scan.step = LEAF_ALIGN_SIZE;
                    break;
                }
                scan.leaf_size = get_le32(scan.field);
                // Bounds the copies into value below, which rely on leaf_size fitting the buffer.
                if (scan.leaf_size == 0 || scan.leaf_size > UPT_LEAF_BUFFER_SIZE) {
                    return LEAF_MALFORMED;
                }
                scan.value_have = 0;
                scan.step = LEAF_VALUE;
                break;
            case LEAF_VALUE: {
                // Takes what the leaf still needs or what the record still has, whichever is less.
                // A 20-byte value with 6 bytes left in the record takes 6 now and 14 from later
                // records.
                size_t take = scan.leaf_size - scan.value_have;
                if (take > count - i) {
                    take = count - i;
                }
                memcpy(scan.value + scan.value_have, data + i, take);
                scan.value_have += static_cast<uint32_t>(take);
                i += take;
                if (scan.value_have < scan.leaf_size) {
                    break;
                }
                // The callback gets the scan's own buffer, which is cleared right after the call,
                // so it must copy whatever it wants to keep.
                ops.apply(context, scan.leaf_address, scan.leaf_size, scan.value);
                memset(scan.value, 0, scan.leaf_size);
                ++leaves_seen;
                scan.step = LEAF_ALIGN_ADDRESS;
                if (leaves_seen >= header.leaf_count) {
                    return LEAF_ENOUGH;
                }
                break;
            }
        }
    }
    return LEAF_MORE;
}

}  // namespace

// Leaves are applied as they are read, so those before a bad line or a bad size stay applied when
// 2 is returned. Running out of records returns 0 even with leaves outstanding; the caller can
// tell by comparing leaves_seen with leaf_count.
int read_upt_leaves(fw_file& file, const upt_header& header, const upt_leaf_ops& ops, void* context,
                    uint32_t& leaves_seen) {
    leaves_seen = 0;
    if (header.leaf_count == 0) {
        return 0;
    }
    leaf_scan scan{};
    scan.step = LEAF_ALIGN_ADDRESS;
    bool started = false;
    hex_record record;
    for (;;) {
        hex_read_result read = read_hex_record(file, record);
        if (read == HEX_READ_END) {
            return 0;
        }
        if (read == HEX_READ_NOT_RECORD) {
            return 2;
        }
        if (record.record_type != HEX_RECORD_DATA) {
            continue;
        }
        size_t from = 0;
        if (!started) {
            uint32_t start = record.address;
            // Passes over records that end at or before leaf_start. With leaf_start 0x120, 16
            // bytes at 0x110 are skipped, while 32 bytes there are scanned from byte 16.
            if (start + record.byte_count <= header.leaf_start) {
                continue;
            }
            from = header.leaf_start > start ? header.leaf_start - start : 0;
            started = true;
        }
        switch (scan_leaf_bytes(scan, record.record_data, record.address, from, record.byte_count, header, ops,
                                context, leaves_seen)) {
            case LEAF_MORE:
                break;
            case LEAF_ENOUGH:
                return 0;
            case LEAF_MALFORMED:
                return 2;
        }
    }
}
