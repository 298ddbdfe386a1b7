#include "image_layouts.h"

#include <cstdio>

namespace mkimage {

namespace {

constexpr uint32_t BANK_INFO_FIRMWARE = 1;
constexpr uint32_t BANK_INFO_UPT = 2;

uint64_t round_up(uint64_t value, uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

uint64_t content_end(const image_map& content) {
    if (content.pieces.empty()) {
        return 0;
    }
    const image_piece& last = content.pieces.back();
    return static_cast<uint64_t>(last.address) + last.data.size();
}

std::string hex32(uint64_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

bytes firmware_header(const identity_words& identity) {
    bytes header;
    put_be32(header, IMAGE_MAGIC);
    put_be32(header, 0);
    put_be32(header, 0);
    put_be32(header, identity.fw_info);
    put_be32(header, identity.extended_fw_info);
    return header;
}

image_map firmware_bank(const identity_words& identity, const bytes& binary, uint32_t offset) {
    image_map map;
    map.pieces.push_back({0, firmware_header(identity)});
    bytes data = binary;
    pad_to_word(data);
    map.pieces.push_back({offset, std::move(data)});
    return map;
}

bool single_image(const identity_words& identity, const bytes& binary, uint32_t offset, image_map& out,
                  std::string& error) {
    out = firmware_bank(identity, binary, offset);
    if (content_end(out) > IMAGE_SPACE) {
        error = "the image would end at " + hex32(content_end(out)) + ", past 64 MiB (" + hex32(IMAGE_SPACE) +
                "), the most an image addresses";
        return false;
    }
    return true;
}

bool bank_table_image(std::vector<bank_plan>& banks, image_map& out, std::string& error) {
    const uint32_t count = static_cast<uint32_t>(banks.size());
    if (count == 0 || count > MAX_BANKS) {
        error = count == 0 ? "the description lists no bank" : "the description lists more than 255 banks";
        return false;
    }
    const uint32_t header_length = 24 + 16 * count;
    uint64_t previous_end = header_length;
    std::string previous = "the bank table";
    for (bank_plan& bank : banks) {
        const std::string where = "line " + std::to_string(bank.line) + ": ";
        const uint64_t start = bank.start_given ? bank.start : round_up(previous_end, BANK_ALIGNMENT);
        if (start % 4 != 0) {
            error = where + "start=" + hex32(start) + " is not a multiple of 4";
            return false;
        }
        if (start < previous_end) {
            error = where + "start=" + hex32(start) + " lies inside " + previous + ", which ends at " +
                    hex32(previous_end);
            return false;
        }
        const uint64_t needed = content_end(bank.content);
        const uint64_t size = bank.size_given ? bank.size : round_up(needed, BANK_ALIGNMENT);
        if (size < needed) {
            error = where + "size=" + hex32(size) + " is smaller than the bank's content, " + std::to_string(needed) +
                    " bytes";
            return false;
        }
        if (start + size > IMAGE_SPACE) {
            error = where + "the bank would end at " + hex32(start + size) + ", past 64 MiB (" + hex32(IMAGE_SPACE) +
                    "), the most an image addresses";
            return false;
        }
        bank.start = static_cast<uint32_t>(start);
        bank.size = static_cast<uint32_t>(size);
        previous_end = start + size;
        previous = "the bank of line " + std::to_string(bank.line);
    }

    bytes table;
    put_be32(table, IMAGE_MAGIC);
    put_be32(table, 0);
    put_be32(table, header_length);
    put_be32(table, 0);
    put_be32(table, count);
    for (const bank_plan& bank : banks) {
        put_be32(table, bank.is_upt ? BANK_INFO_UPT : BANK_INFO_FIRMWARE);
        put_be32(table, bank.parent);
        put_be32(table, bank.start);
        put_be32(table, bank.size);
    }
    put_be32(table, 0);
    out.pieces.clear();
    out.pieces.push_back({0, std::move(table)});
    for (const bank_plan& bank : banks) {
        for (const image_piece& piece : bank.content.pieces) {
            out.pieces.push_back({bank.start + piece.address, piece.data});
        }
    }
    return true;
}

}  // namespace mkimage
