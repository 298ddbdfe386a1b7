// Fuzz input as an open firmware file: the bytes behind a read-only memory
// stream, so the readers see exactly the input and nothing after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "flash/intel_hex.h"

struct fuzz_file {
    std::vector<uint8_t> bytes;  // must outlive the stream
    fw_file file;

    fuzz_file(const uint8_t* data, size_t size, uint32_t kind) : bytes(data, data + size) {
        if (bytes.empty()) {
            bytes.push_back(0);  // a stream needs a buffer; opened with length 0 below
        }
        file.file = fmemopen(bytes.data(), size, "r");
        file.file_kind = kind;
    }
    bool ok() const { return file.file != nullptr; }
};

// Turns bytes into well-formed Intel HEX text, so the fuzzer reaches the
// layout logic and not only the line parser. Each record is taken from the
// input as [type selector, length, address high, address low, data...];
// selectors favour data records, then base addresses (types 2 and 4).
inline std::vector<uint8_t> hex_text_from_bytes(const uint8_t* data, size_t size) {
    static const uint8_t TYPES[8] = {0, 0, 0, 0, 2, 4, 1, 5};
    static const char digits[] = "0123456789ABCDEF";
    std::vector<uint8_t> text;
    auto put = [&](uint8_t b) {
        text.push_back(static_cast<uint8_t>(digits[b >> 4]));
        text.push_back(static_cast<uint8_t>(digits[b & 0x0F]));
    };
    size_t i = 0;
    while (i + 4 <= size) {
        uint8_t type = TYPES[data[i] & 7];
        size_t length = data[i + 1];
        uint8_t high = data[i + 2], low = data[i + 3];
        i += 4;
        if (length > size - i) {
            length = size - i;
        }
        text.push_back(':');
        put(static_cast<uint8_t>(length));
        put(high);
        put(low);
        put(type);
        uint8_t sum = static_cast<uint8_t>(length + high + low + type);
        for (size_t k = 0; k < length; ++k) {
            put(data[i + k]);
            sum = static_cast<uint8_t>(sum + data[i + k]);
        }
        put(static_cast<uint8_t>(0x100 - sum));
        text.push_back('\n');
        i += length;
    }
    return text;
}

// The readers print warnings; keep them off the fuzzer's console.
inline void silence_stdout() {
    if (freopen("/dev/null", "w", stdout) == nullptr) {
        fclose(stdout);
    }
}
