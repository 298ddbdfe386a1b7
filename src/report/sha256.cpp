/*
 * Computes SHA-256 over data that arrives in pieces of any size, and over whole files. A state
 * goes through sha256_begin, then any number of sha256_add calls, then sha256_end; bytes collect
 * in a 64-byte block that is compressed into the eight hash words when full. sha256_file drives
 * the same three steps from a read loop, so a large file is never held in memory as a whole.
 */
#include "report/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Round constants of SHA-256, one for each of the 64 rounds. A change to one makes the digests
// differ from those of other implementations.
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// count must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr uint32_t rotate_right(uint32_t value, unsigned count) {
    return (value >> count) | (value << (32 - count));
}

void compress(sha256_state& state, const uint8_t* block) {
    uint32_t w[64];
    for (size_t i = 0; i < 16; ++i) {
        // Words are read most significant byte first on any host: 61 62 63 80 becomes 0x61626380.
        // Widening to uint32_t before the shift keeps a high byte out of the sign bit of an int.
        w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
               (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
    }
    // Stretches the 16 message words to 64, each from four earlier ones, so the loop must run
    // upwards.
    for (size_t i = 16; i < 64; ++i) {
        const uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state.h[0], b = state.h[1], c = state.h[2], d = state.h[3];
    uint32_t e = state.h[4], f = state.h[5], g = state.h[6], h = state.h[7];
    for (size_t i = 0; i < 64; ++i) {
        const uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
        const uint32_t choice = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + choice + K[i] + w[i];
        const uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + majority;
        // The order matters: each variable is read before it is overwritten. e takes the old d
        // before d becomes c, and a comes last because b needs its old value.
        h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    // Adds the rounds' result to the previous hash words, which chains this block to those before
    // it.
    state.h[0] += a, state.h[1] += b, state.h[2] += c, state.h[3] += d;
    state.h[4] += e, state.h[5] += f, state.h[6] += g, state.h[7] += h;
}

// Closes the descriptor on every return path of sha256_file. It must not be copied, or the same
// descriptor would be closed twice.
struct fd_holder {
    int fd;
    ~fd_holder() {
        if (fd >= 0) {
            (void)close(fd);
        }
    }
};

}  // namespace

void sha256_begin(sha256_state& state) {
    state = sha256_state{.h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab,
                               0x5be0cd19},
                         .length = 0,
                         .block = {},
                         .held = 0};
}

// Between calls held stays below 64, so take is at least 1 and the loop ends. With 60 bytes held
// and 10 added, 4 complete the block, it is compressed, and the other 6 start the next. A count of
// 0 changes nothing.
void sha256_add(sha256_state& state, const uint8_t* bytes, size_t count) {
    state.length += count;
    while (count > 0) {
        const size_t take = count < 64 - state.held ? count : 64 - state.held;
        memcpy(state.block + state.held, bytes, take);
        state.held += take;
        bytes += take;
        count -= take;
        if (state.held == 64) {
            compress(state, state.block);
            state.held = 0;
        }
    }
}

void sha256_end(sha256_state& state, uint8_t (&digest)[SHA256_DIGEST_SIZE]) {
    // Taken before the padding, because sha256_add counts padding bytes in length as well. The
    // digest must cover the message's own size: 3 bytes give 24 bits.
    const uint64_t bits = state.length * 8;
    const uint8_t one = 0x80;
    const uint64_t length = state.length;
    sha256_add(state, &one, 1);
    const uint8_t zero = 0;
    // Leaves exactly 8 bytes of the block for the size. A 3-byte message gets 52 zeros after the
    // 0x80 byte; with 60 bytes held, the zeros first fill that block and then run to 56 in
    // another.
    while (state.held != 56) {
        sha256_add(state, &zero, 1);
    }
    uint8_t size[8];
    for (size_t i = 0; i < 8; ++i) {
        size[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    }
    // These 8 bytes fill the block, so this call runs the last compression and the hash words are
    // final.
    sha256_add(state, size, 8);
    // Restores the message's byte count. The hash words now include the padding, so a new message
    // needs sha256_begin.
    state.length = length;
    for (size_t i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<uint8_t>(state.h[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(state.h[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(state.h[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(state.h[i]);
    }
}

bool sha256_file(const char* path, uint8_t (&digest)[SHA256_DIGEST_SIZE], uint64_t& size) {
    if (path == nullptr) {
        return false;
    }
    fd_holder file{open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return false;
    }
    sha256_state state;
    sha256_begin(state);
    uint8_t chunk[16384];
    for (;;) {
        const ssize_t got = read(file.fd, chunk, sizeof chunk);
        // A read interrupted by a signal before it got data is repeated, not taken as a failure.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        // A short read is fine: the state carries a partial block over to the next chunk.
        sha256_add(state, chunk, static_cast<size_t>(got));
    }
    // The size is the number of bytes read and hashed, so it matches the digest even if the file
    // changes meanwhile. On failure neither output is written.
    size = state.length;
    sha256_end(state, digest);
    return true;
}
