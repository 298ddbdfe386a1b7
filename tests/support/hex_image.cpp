/*
 * Builds firmware image test data in two layers: functions that lay out words, headers, tables and
 * leaves as bytes, and a writer that turns bytes at 32-bit addresses into Intel HEX lines. The
 * writer keeps the last announced upper 16 address bits in upper, and data puts out a new type 4
 * record when they change, so records must be written in file order. Every line passes through
 * emit, which sends it to sink or appends it to text. write_from_description drives the same
 * writer from a small line-based language and adds no end record unless the text has an eof line.
 */
#include "support/hex_image.h"

#include <cstdlib>
#include <sstream>

namespace hex_image {

bytes word(uint32_t value, word_order order) {
    // Laid out big-endian first and reversed on request: 0x01020304 gives 01 02 03 04, or 04 03 02
    // 01 for little.
    bytes b = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
               static_cast<uint8_t>(value)};
    if (order == word_order::little) {
        return {b[3], b[2], b[1], b[0]};
    }
    return b;
}

bytes words(std::initializer_list<uint32_t> values, word_order order) {
    bytes out;
    for (uint32_t v : values) {
        bytes w = word(v, order);
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

bytes repeat(uint8_t value, size_t count) {
    return bytes(count, value);
}

bytes varied(size_t count) {
    bytes data(count);
    // The first term repeats every 256 bytes; the second adds one every 2048, so neighbouring 2
    // KiB blocks differ and a misplaced one shows. Byte 0 is 0 while byte 2048 is 1.
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    return data;
}

std::string qp52_image(const bytes& data) {
    writer w;
    w.data(0, fw_header(0xC0115106, 0x00000006, word_order::big));
    w.data(QP52_IMAGE_DATA_START, data);
    w.end_of_file();
    return w.text;
}

uint32_t info_word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    // b0 ends up in the top byte whatever order the word is later written in. The casts keep a b0
    // of 0x80 or more from overflowing a signed int.
    return (static_cast<uint32_t>(b0) << 24) | (static_cast<uint32_t>(b1) << 16) | (static_cast<uint32_t>(b2) << 8) |
           b3;
}

bytes bank_table(const std::vector<bank_spec>& banks, word_order order, uint32_t magic, int64_t header_length,
                 int64_t count) {
    uint32_t n = static_cast<uint32_t>(banks.size());
    // A negative header_length or count means "work it out": two banks give 24 + 32 = 56 and a
    // count of 2. Other values are written as given, so a test can make the header disagree with
    // the entries.
    uint32_t length = header_length >= 0 ? static_cast<uint32_t>(header_length) : 24 + 16 * n;
    uint32_t listed = count >= 0 ? static_cast<uint32_t>(count) : n;
    bytes out = words({magic, 0, length, 0, listed}, order);
    for (const bank_spec& b : banks) {
        bytes e = words({b.info, b.parent, b.start, b.size}, order);
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

bytes fw_header(uint32_t fw_info, uint32_t extended_fw_info, word_order order, uint32_t magic) {
    return words({magic, 0, 0, fw_info, extended_fw_info}, order);
}

uint32_t board_word(uint32_t setup, uint32_t board, uint32_t device, uint32_t file_version) {
    // The fields take 10, 8, 4 and 10 bits, and the masks keep an oversized value out of its
    // neighbour. Setup 1, board 2, device 3 and version 4 give 0x00408C04.
    return ((setup & 0x3FF) << 22) | ((board & 0xFF) << 14) | ((device & 0x0F) << 10) | (file_version & 0x3FF);
}

namespace {

bytes le16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

}  // namespace

bytes upt_full_header(uint32_t board, uint32_t leaf_count, uint32_t leaf_start, uint32_t fw_info,
                      uint32_t extended_fw_info, word_order order, uint16_t magic) {
    // The magic is 16 bits wide, so word cannot write it and its two bytes are swapped here for
    // big-endian. Two zero bytes follow to keep the later words aligned, making 32 bytes in all.
    // The extended info comes before fw_info, the reverse of fw_header.
    bytes magic_bytes = le16(magic);
    if (order == word_order::big) {
        magic_bytes = {magic_bytes[1], magic_bytes[0]};
    }
    return cat({word(board, order), magic_bytes, {0, 0}, words({leaf_count, 0, leaf_start}, order),
                words({extended_fw_info, fw_info, 0}, order)});
}

bytes upt_short_header(uint32_t leaf_count, uint32_t leaf_start, uint32_t fw_info, uint32_t extended_fw_info,
                       uint16_t magic) {
    word_order le = word_order::little;
    // The full header without its board word, 28 bytes, in little-endian whatever the image uses
    // elsewhere.
    return cat({le16(magic), {0, 0}, words({leaf_count, 0, leaf_start, extended_fw_info, fw_info, 0}, le)});
}

bytes upt_leaf(uint32_t leaf_address, const bytes& value, uint8_t pad) {
    // The size field holds the length before padding: a 5-byte value is stored with size 5, and
    // its 13 bytes are then padded to 16.
    bytes out = words({leaf_address, static_cast<uint32_t>(value.size())}, word_order::little);
    out.insert(out.end(), value.begin(), value.end());
    while (out.size() % 4 != 0) {
        out.push_back(pad);
    }
    return out;
}

void writer::emit(const std::string& line) {
    if (sink != nullptr) {
        fwrite(line.data(), 1, line.size(), sink);
    } else {
        text += line;
    }
}

void writer::raw(const std::string& line, bool with_line_end) {
    emit(with_line_end ? line + line_end : line);
}

// Writes one line of count, address, type, data and checksum. The count is a single byte, so data
// may hold at most 255 bytes. A checksum of 0 or more replaces the computed one, which lets a test
// write a wrong one.
void writer::record(uint8_t type, uint16_t address, const bytes& data, int checksum) {
    static const char digits[] = "0123456789ABCDEF";
    std::string line = ":";
    auto put = [&](uint8_t b) {
        line += digits[b >> 4];
        line += digits[b & 0x0F];
    };
    uint8_t count = static_cast<uint8_t>(data.size());
    uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
    put(count);
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address));
    put(type);
    for (uint8_t b : data) {
        put(b);
        sum += b;
    }
    // The computed checksum makes all bytes of the record add up to 0 modulo 256. The single byte
    // 02 at 0x0100 sums to 4, so the line is :0101000002FC.
    put(checksum >= 0 ? static_cast<uint8_t>(checksum) : static_cast<uint8_t>(0x100 - (sum & 0xFF)));
    emit(line + line_end);
}

void writer::extended_linear_address(uint16_t upper_bits) {
    record(4, 0, {static_cast<uint8_t>(upper_bits >> 8), static_cast<uint8_t>(upper_bits)});
    // Remembered so that data does not announce the same upper bits again.
    upper = upper_bits;
}

void writer::end_of_file() {
    record(1, 0, {});
}

void writer::data(uint32_t address, const bytes& data) {
    size_t done = 0;
    while (done < data.size()) {
        uint32_t at = address + static_cast<uint32_t>(done);
        // With extended_addresses off, the upper half of the address is dropped and just the low
        // 16 bits reach the file.
        if (extended_addresses && (at >> 16) != upper) {
            extended_linear_address(static_cast<uint16_t>(at >> 16));
        }
        // A record must not run past a 64 KiB boundary, because its own address has 16 bits. With
        // 16-byte records, 16 bytes at 0x1FFF8 become 8 bytes at FFF8, a type 4 record for 0002,
        // and 8 bytes at 0000.
        size_t room = 0x10000 - (at & 0xFFFF);
        size_t n = data.size() - done;
        n = n < record_length ? n : record_length;
        n = n < room ? n : room;
        record(0, static_cast<uint16_t>(at), bytes(data.begin() + done, data.begin() + done + n));
        done += n;
    }
}

void writer::fill(uint32_t address, uint64_t length, uint8_t value) {
    // Passing one chunk at a time keeps memory use small for any length. Chunks count from the
    // start address, so 32 bytes at 0xFFF8 with 16-byte records come out as 8, 8 and 16.
    const bytes chunk(record_length, value);
    uint64_t done = 0;
    while (done < length) {
        uint64_t n = length - done < record_length ? length - done : record_length;
        data(address + static_cast<uint32_t>(done), bytes(chunk.begin(), chunk.begin() + n));
        done += n;
    }
}

namespace {

bool parse_number(const std::string& word, uint64_t& out) {
    if (word.empty()) {
        return false;
    }
    char* end = nullptr;
    // Base 0 accepts decimal, 0x for hex and a leading 0 for octal, so 010 is 8. Trailing
    // characters make the word invalid.
    out = strtoull(word.c_str(), &end, 0);
    return *end == '\0';
}

// Hex byte pairs, separated or run together ("01 02" or "0102").
bool parse_byte_pairs(std::istringstream& in, bytes& out) {
    std::string word;
    while (in >> word) {
        // A comment starts at a # that begins a word; one inside a word makes the line invalid.
        if (word[0] == '#') {
            break;
        }
        if (word.size() % 2 != 0) {
            return false;
        }
        for (size_t i = 0; i < word.size(); i += 2) {
            char pair[3] = {word[i], word[i + 1], 0};
            char* end = nullptr;
            unsigned long v = strtoul(pair, &end, 16);
            // strtoul stops at the first character that is no hex digit. This also rejects a 0x
            // prefix, which the addresses may have but byte pairs may not.
            if (*end != '\0') {
                return false;
            }
            out.push_back(static_cast<uint8_t>(v));
        }
    }
    return true;
}

bool parse_numbers(std::istringstream& in, std::vector<uint64_t>& out) {
    std::string word;
    while (in >> word) {
        if (word[0] == '#') {
            break;
        }
        uint64_t v = 0;
        if (!parse_number(word, v)) {
            return false;
        }
        out.push_back(v);
    }
    return true;
}

}  // namespace

// Runs the directives in order and stops at the first bad line; what earlier lines wrote stays in
// out. The word order is local and starts as big, while record length, line end and extended
// addresses are set on the writer and outlast the call.
bool write_from_description(const std::string& description, writer& out, std::string& error) {
    std::istringstream lines(description);
    std::string line;
    word_order order = word_order::big;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string directive;
        if (!(in >> directive) || directive[0] == '#') {
            continue;
        }
        bool ok = true;
        std::vector<uint64_t> n;
        if (directive == "order") {
            std::string v;
            in >> v;
            ok = v == "big" || v == "little";
            order = v == "little" ? word_order::little : word_order::big;
        } else if (directive == "record-length") {
            ok = parse_numbers(in, n) && n.size() == 1 && n[0] >= 1 && n[0] <= 255;
            if (ok) {
                out.record_length = n[0];
            }
        } else if (directive == "line-end") {
            std::string v;
            in >> v;
            ok = v == "lf" || v == "crlf";
            out.line_end = v == "crlf" ? "\r\n" : "\n";
        } else if (directive == "extended-addresses") {
            std::string v;
            in >> v;
            ok = v == "on" || v == "off";
            out.extended_addresses = v == "on";
        } else if (directive == "data") {
            std::string address;
            uint64_t a = 0;
            bytes b;
            ok = (in >> address) && parse_number(address, a) && parse_byte_pairs(in, b);
            if (ok) {
                out.data(static_cast<uint32_t>(a), b);
            }
        } else if (directive == "words") {
            // The first number is the address and the rest are words in the current order: "words
            // 0x100 1" writes 00 00 00 01 at 0x100 in big order.
            ok = parse_numbers(in, n) && n.size() >= 2;
            if (ok) {
                bytes b;
                for (size_t i = 1; i < n.size(); ++i) {
                    bytes w = word(static_cast<uint32_t>(n[i]), order);
                    b.insert(b.end(), w.begin(), w.end());
                }
                out.data(static_cast<uint32_t>(n[0]), b);
            }
        } else if (directive == "fill") {
            ok = parse_numbers(in, n) && n.size() == 3 && n[2] <= 255;
            if (ok) {
                out.fill(static_cast<uint32_t>(n[0]), n[1], static_cast<uint8_t>(n[2]));
            }
        } else if (directive == "record") {
            std::string type, address;
            uint64_t t = 0, a = 0;
            bytes b;
            // The range checks come before the casts below, which would otherwise turn address
            // 0x10000 into 0 unnoticed.
            ok = (in >> type >> address) && parse_number(type, t) && parse_number(address, a) &&
                 parse_byte_pairs(in, b) && t <= 255 && a <= 0xFFFF && b.size() <= 255;
            if (ok) {
                // Unlike ela, this leaves upper as it was even for type 4, so later data lines do
                // not take the new upper bits into account.
                out.record(static_cast<uint8_t>(t), static_cast<uint16_t>(a), b);
            }
        } else if (directive == "ela") {
            ok = parse_numbers(in, n) && n.size() == 1 && n[0] <= 0xFFFF;
            if (ok) {
                out.extended_linear_address(static_cast<uint16_t>(n[0]));
            }
        } else if (directive == "raw") {
            // Taken from the line itself, since reading words would lose the inner spacing. Spaces
            // after the directive are skipped, and a # later on is kept as text.
            size_t at = line.find("raw") + 3;
            while (at < line.size() && line[at] == ' ') {
                ++at;
            }
            out.raw(line.substr(at));
        } else if (directive == "eof") {
            out.end_of_file();
        } else {
            ok = false;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
            return false;
        }
    }
    return true;
}

}  // namespace hex_image
