#include "report/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/process_runner.h"

namespace {

std::string hex_of(const uint8_t (&digest)[SHA256_DIGEST_SIZE]) {
    std::string out;
    char pair[3];
    for (uint8_t byte : digest) {
        snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

// The digest of text added in pieces of `piece` bytes (0: all at once).
std::string digest_of(const std::string& text, size_t piece = 0) {
    sha256_state state;
    sha256_begin(state);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (piece == 0) {
        sha256_add(state, bytes, text.size());
    } else {
        for (size_t at = 0; at < text.size(); at += piece) {
            sha256_add(state, bytes + at, std::min(piece, text.size() - at));
        }
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_end(state, digest);
    return hex_of(digest);
}

struct vector_case {
    std::string text;
    const char* digest;
};

TEST(Sha256, KnownVectors) {
    const vector_case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the block, padding takes a second one.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const vector_case& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(digest_of(c.text), c.digest);
        // Pieces that cross the 64-byte blocks anywhere give the same digest.
        for (size_t piece : {1, 3, 63, 64, 65, 1000}) {
            EXPECT_EQ(digest_of(c.text, piece), c.digest) << piece;
        }
    }
}

TEST(Sha256, FileAgreesWithSha256sum) {
    temp_dir dir;
    const std::string path = dir.file("image.bin");
    std::string bytes(1 << 20, '\0');
    uint32_t x = 12345;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 23);
    }
    write_file_bytes(path, bytes);
    uint8_t digest[SHA256_DIGEST_SIZE];
    uint64_t size = 0;
    ASSERT_TRUE(sha256_file(path.c_str(), digest, size));
    EXPECT_EQ(size, bytes.size());
    const run_result sum = run_program("/usr/bin/sha256sum", {path});
    ASSERT_EQ(sum.exit_status, 0) << sum.err;
    EXPECT_EQ(hex_of(digest), sum.out.substr(0, 64));
    EXPECT_EQ(hex_of(digest), digest_of(bytes));
}

TEST(Sha256, FileThatCannotBeReadHasNoDigest) {
    temp_dir dir;
    uint8_t digest[SHA256_DIGEST_SIZE];
    uint64_t size = 7;
    EXPECT_FALSE(sha256_file(dir.file("missing.hex").c_str(), digest, size));
    // A folder opens but does not read.
    EXPECT_FALSE(sha256_file(dir.path.c_str(), digest, size));
    EXPECT_FALSE(sha256_file(nullptr, digest, size));
    const std::string empty = dir.file("empty.hex");
    write_file_bytes(empty, "");
    ASSERT_TRUE(sha256_file(empty.c_str(), digest, size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(hex_of(digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
