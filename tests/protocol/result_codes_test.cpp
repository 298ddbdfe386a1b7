/*
 * Checks how a result code is printed as a line of text and how a reply's result byte and 16-bit
 * status are folded into one 32-bit code. Both tests walk a table, so a new case is a new row, and
 * a failing row is named by its trace.
 */
#include "protocol/result_codes.h"

#include <gtest/gtest.h>

#include "support/stdout_capture.h"

namespace {

struct printed_code {
    int32_t code;
    const char* line;
};

// Unnamed codes sit on either side of the named ranges (8, 0x10060, 0x10066, -13, -17), so a
// lookup shifted by one fails here. Negative codes print as their 32-bit two's complement: -14 is
// FFFFFFF2.
TEST(PrintResultCode, EveryNameAndItsNeighbours) {
    const printed_code cases[] = {
        {0, "ZEQ code: 00000000 (OK)\n"},
        {1, "ZEQ code: 00000001 (Checksum error)\n"},
        {2, "ZEQ code: 00000002 (Invalid numbers of frame)\n"},
        {3, "ZEQ code: 00000003 (Invalid frame length)\n"},
        {4, "ZEQ code: 00000004 (Invalid zeq type)\n"},
        {5, "ZEQ code: 00000005 (Invalid zeq subtype)\n"},
        {6, "ZEQ code: 00000006 (Invalid start byte)\n"},
        {7, "ZEQ code: 00000007 (Response not ready)\n"},
        {8, "ZEQ code: 00000008 (Unknown error code)\n"},
        {9, "ZEQ code: 00000009 (Unknown error code)\n"},
        {255, "ZEQ code: 000000FF (Unknown error code)\n"},
        {0x10005, "ZEQ code: 00010005 (Unknown error code)\n"},
        {0x10060, "ZEQ code: 00010060 (Unknown error code)\n"},
        {0x10061, "ZEQ code: 00010061 (HostIf wrong input)\n"},
        {0x10062, "ZEQ code: 00010062 (HostIf command not supported)\n"},
        {0x10063, "ZEQ code: 00010063 (HostIf command failed)\n"},
        {0x10064, "ZEQ code: 00010064 (HostIf command ready)\n"},
        {0x10065, "ZEQ code: 00010065 (HostIf command not ready)\n"},
        {0x10066, "ZEQ code: 00010066 (Unknown error code)\n"},
        {-1, "ZEQ code: FFFFFFFF (Unknown error code)\n"},
        {-13, "ZEQ code: FFFFFFF3 (Unknown error code)\n"},
        {-14, "ZEQ code: FFFFFFF2 (Serialization error)\n"},
        {-15, "ZEQ code: FFFFFFF1 (Exchange error)\n"},
        {-16, "ZEQ code: FFFFFFF0 (Response parse error)\n"},
        {-17, "ZEQ code: FFFFFFEF (Unknown error code)\n"},
        {INT32_MIN, "ZEQ code: 80000000 (Unknown error code)\n"},
        {INT32_MAX, "ZEQ code: 7FFFFFFF (Unknown error code)\n"},
    };
    for (const printed_code& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(capture_stdout([&] { print_result_code(c.code); }), c.line);
    }
}

struct reply_case {
    uint8_t result;
    uint16_t status;
    int32_t code;
};

// A nonzero result byte wins and the status is ignored: 1 with status 99 gives 1. With result 0,
// status 100 gives 0 and other statuses are added to 0x10000, so 99 (0x63) gives 0x10063.
TEST(ReplyResultCode, ResultByteThenHostInterfaceStatus) {
    const reply_case cases[] = {
        {0, 100, 0},          {0, 99, 0x10063}, {0, 98, 0x10062}, {0, 5, 0x10005},
        {0, 0, 0x10000},      {0, 0xFFFF, 0x1FFFF}, {1, 100, 1},  {1, 99, 1},
        {3, 0, 3},            {9, 100, 9},      {255, 0, 255},
    };
    for (const reply_case& c : cases) {
        // Without the cast the uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << int(c.result) << "/" << c.status);
        EXPECT_EQ(reply_result_code(c.result, c.status), c.code);
    }
}

}  // namespace
