#include "image_map.h"

namespace mkimage {

void put_be32(bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void put_le32(bytes& out, uint32_t value) {
    for (int shift = 0; shift <= 24; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void pad_to_word(bytes& data) {
    while (data.size() % 4 != 0) {
        data.push_back(0xFF);
    }
}

bytes reversed_words(const bytes& data) {
    bytes out(data.size());
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            out[i + k] = data[i + 3 - k];
        }
    }
    return out;
}

image_map reversed_words(const image_map& map) {
    image_map out;
    for (const image_piece& piece : map.pieces) {
        out.pieces.push_back({piece.address, reversed_words(piece.data)});
    }
    return out;
}

}  // namespace mkimage
