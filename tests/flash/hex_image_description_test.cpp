// The test-image generator's description language, which scripts/demo and
// the seed images rely on: exact records for a small description.
#include <gtest/gtest.h>

#include <string>

#include "support/hex_image.h"

namespace {

// Big-endian words are the default, so 0xBADDC0DE comes out as BADDC0DE; after "order little"
// 0x11223344 comes out as 44332211. A type 4 record appears only when the upper 16 address bits
// change, hence the third one, which returns to 0 for the data at 0x10. Line-end settings reach
// later lines only: just the last ends in CRLF.
TEST(HexImageDescription, WritesRecords) {
    const std::string description =
        "# comment\n"
        "record-length 4\n"
        "words 0x0 0xBADDC0DE 1\n"
        "order little\n"
        "words 0x0001FFFC 0x11223344 0x55667788   # crosses a 64 KiB segment\n"
        "data 0x10 0102 03\n"
        "fill 0x20 5 0xEE\n"
        "record 5 0x0000 00000000\n"
        "raw not a record\n"
        "line-end crlf\n"
        "eof\n";
    hex_image::writer w;
    std::string error;
    ASSERT_TRUE(hex_image::write_from_description(description, w, error)) << error;
    EXPECT_EQ(w.text,
              ":04000000BADDC0DEC7\n"
              ":0400040000000001F7\n"
              ":020000040001F9\n"
              ":04FFFC004433221157\n"
              ":020000040002F8\n"
              ":040000008877665542\n"
              ":020000040000FA\n"
              ":03001000010203E7\n"
              ":04002000EEEEEEEE24\n"
              ":01002400EEED\n"
              ":0400000500000000F7\n"
              "not a record\n"
              ":00000001FF\r\n");
}

TEST(HexImageDescription, RejectsUnknownLines) {
    // Apart from the unknown command, each line breaks one limit: half a byte, a length or fill
    // value above 255, a missing word.
    const char* bad[] = {"frobnicate 1\n", "data 0x0 012\n", "record-length 256\n", "order middle\n",
                         "words 0x0\n", "fill 0x0 4 256\n"};
    for (const char* line : bad) {
        hex_image::writer w;
        std::string error;
        EXPECT_FALSE(hex_image::write_from_description(line, w, error)) << line;
        // Searching backwards from position 0 makes rfind a test for the prefix.
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
}

}  // namespace
