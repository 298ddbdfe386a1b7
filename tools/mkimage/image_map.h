// What an image makes the flash hold: pieces of bytes at addresses, in the
// flash's byte order (the order a .hex image carries them in), and the
// conversions to the byte order of the other file kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mkimage {

using bytes = std::vector<uint8_t>;

struct image_piece {
    uint32_t address = 0;
    bytes data;
};

// Pieces in ascending address order, none overlapping another.
struct image_map {
    std::vector<image_piece> pieces;
};

// Every address an image reaches lies below 64 MiB: kestrum keeps the low
// ten bits of an image's extended linear addresses.
constexpr uint64_t IMAGE_SPACE = 0x04000000;

void put_be32(bytes& out, uint32_t value);
void put_le32(bytes& out, uint32_t value);

// Pads data with 0xFF, the erased value, to a whole number of 4-byte words.
void pad_to_word(bytes& data);

// Every 4-byte group reversed: flash order to the little-endian order of
// .ihex and .upt files, and back. Each piece starts at a multiple of 4 and
// holds whole words.
bytes reversed_words(const bytes& data);
image_map reversed_words(const image_map& map);

}  // namespace mkimage
