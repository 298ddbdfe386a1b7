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

// The readers print warnings; keep them off the fuzzer's console.
inline void silence_stdout() {
    if (freopen("/dev/null", "w", stdout) == nullptr) {
        fclose(stdout);
    }
}
