// ZEQPARSE through the real binary: what it prints, byte for byte, and its
// exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_runner.h"

namespace {

// A packet of 36 bytes: 28 before the value and the 8 of the value. Byte 15 is the result, bytes
// 24 and 25 are the length 0008, and bytes 26 and 27 are the HostIF code 0064.
const std::string EXAMPLE = "7E000000000000000006024100FFFF00000000140001030000080064C011510600000006";
// The space after the HostIF code is part of the output and is compared too.
const std::string VALID_OK = "ZEQ code: 00000000 (OK)\nHostIF code: 00000064 \nValue: C011510600000006\n";
const std::string INVALID = "Invalid data \n";
const std::string EVEN = "Data string must contain even number of symbols\n";

// What a command line that does not parse prints: the banner and the usage,
// the same as a run without arguments.
std::string banner_and_usage() {
    // The binary runs once, on the first call, and the later cases reuse its text.
    static const std::string text = run_kestrum({}).out;
    return text;
}

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Status 2 goes with a word that is valid hex but no valid packet; 255 goes with a command line
// that is refused and followed by the usage.
struct zeqparse_case {
    const char* name;
    std::vector<std::string> args;
    int exit_status;
    std::string out;       // printed before the banner and usage when `usage` is set
    bool usage;
};

TEST(Zeqparse, ThroughTheBinary) {
    // The length field is FFFF, but the output stops at 4068 bytes, which is 4096 - 28. None of
    // them are in the packet, so they print as 00.
    const std::string get_ffff = "7E00000000000000000401C100FFFF000000000C00000104FFFF0000";
    // The largest packet accepted: 28 bytes and 0x0FE4 = 4068 value bytes make 4096. One more byte
    // is refused as a command line, not as a packet.
    const std::string full = "7E0000000000000000060000" "00FFFF00" "00000FF0" "00010300" "0FE40064" +
                             repeated("5A", 4068);
    const zeqparse_case cases[] = {
        {"the usage example", {"ZEQPARSE", EXAMPLE}, 0, VALID_OK, false},
        {"options before the keyword", {"/debug", "/nosend", "ZEQPARSE", EXAMPLE}, 0, VALID_OK, false},
        {"further words ignored", {"ZEQPARSE", EXAMPLE, "7F", "extra"}, 0, VALID_OK, false},
        {"lower-case digits", {"ZEQPARSE", "7e000000000000000006024100ffff00000000140001030000080064c011510600000006"},
         0, VALID_OK, false},
        {"last byte removed", {"ZEQPARSE", EXAMPLE.substr(0, EXAMPLE.size() - 2)}, 2, INVALID, false},
        {"checksum flag and one more byte",
         {"ZEQPARSE", "7E000000000000000007024100FFFF00000000140001030000080064C011510600000006EE"}, 0, VALID_OK,
         false},
        {"first 16 bytes", {"ZEQPARSE", EXAMPLE.substr(0, 32)}, 0,
         "ZEQ code: 00000000 (OK)\nHostIF code: 00000000 \nValue: \n", false},
        {"device error in the result byte",
         {"ZEQPARSE", "7E000000000000000006024100FFFF01000000140001030000080063C011510600000006"}, 0,
         "ZEQ code: 00000001 (Checksum error)\nHostIF code: 00000063 \nValue: C011510600000006\n", false},
        {"28 bytes asking for more than the data area", {"ZEQPARSE", get_ffff}, 0,
         "ZEQ code: 00000000 (OK)\nHostIF code: 00000000 \nValue: " + repeated("00", 4068) + "\n", false},
        {"4096 bytes", {"ZEQPARSE", full}, 0,
         "ZEQ code: 00000000 (OK)\nHostIF code: 00000064 \nValue: " + repeated("5A", 4068) + "\n", false},
        {"20 bytes", {"ZEQPARSE", EXAMPLE.substr(0, 40)}, 2, INVALID, false},
        {"first byte 7F", {"ZEQPARSE", "7F" + EXAMPLE.substr(2)}, 2, INVALID, false},
        {"empty word", {"ZEQPARSE", ""}, 2, INVALID, false},
        {"odd word", {"ZEQPARSE", "7E0"}, 255, EVEN, true},
        {"no packet word", {"ZEQPARSE"}, 255, "", true},
        {"a pair that is not hex", {"ZEQPARSE", "7EZZ"}, 255, "", true},
        {"more than 4096 bytes", {"ZEQPARSE", full + "00"}, 255, "", true},
    };
    // With an empty text the usage cases would pass without any usage being printed.
    ASSERT_FALSE(banner_and_usage().empty());
    for (const zeqparse_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_kestrum(c.args);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, c.exit_status);
        // Compared whole, so nothing may follow the value line or come between the message and the
        // banner.
        EXPECT_EQ(r.out, c.usage ? c.out + banner_and_usage() : c.out);
    }
}

}  // namespace
