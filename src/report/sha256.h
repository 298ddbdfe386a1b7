// SHA-256 of a file, for the record of the image a flash call read.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SHA256_DIGEST_SIZE = 32;

struct sha256_state {
    uint32_t h[8];
    uint64_t length;  // bytes hashed
    uint8_t block[64];
    size_t held;      // bytes of block filled
};

void sha256_begin(sha256_state& state);
void sha256_add(sha256_state& state, const uint8_t* bytes, size_t count);
void sha256_end(sha256_state& state, uint8_t (&digest)[SHA256_DIGEST_SIZE]);

// Hashes the whole file at path: true with its digest and size, false when
// it cannot be opened or read to its end.
[[nodiscard]] bool sha256_file(const char* path, uint8_t (&digest)[SHA256_DIGEST_SIZE], uint64_t& size);
