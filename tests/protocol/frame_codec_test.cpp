/*
 * Checks the frame codec in both directions: build_request turns a request into bytes,
 * decode_frame turns bytes into a zeq_frame, and table_walk is driven directly where a test needs
 * control over the write limit or the checksum flag. Worked frames are kept as spaced hex text and
 * serve both the build tests and the round trip, so a change of layout shows up on both sides. A
 * return of 0 means success and 2 means refusal. Output buffers are prefilled with a marker byte
 * where a stray write has to be noticed.
 */
#include "protocol/frame_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/frame_layouts.h"
#include "support/hex_bytes.h"

namespace {

// The value initialization leaves all address bytes zero, which gives the zero run after 7E in the
// worked frames; the subsystem id set here is their FFFF.
dest_address default_dest() {
    dest_address dest{};
    dest.subsystem_id = 0xFFFF;
    return dest;
}

// The 16 header bytes are the start byte, six and two address bytes, flags, a length word, a zero
// byte, the subsystem id and the result. The body holds type, body length, leaf address, data
// length and status, then any payload. The length word is the frame length times 16 plus a tag of
// 1: 28 bytes give 0x01C1, and the body length is 28 - 16 = 0x0C.
const std::string GET_104 = "7E 000000000000 0000 04 01C1 00 FFFF 00 0000 000C 00000104 00FF 0000";
const std::string SET_104 =
    "7E 000000000000 0000 04 0221 00 FFFF 00 0001 0012 00000104 0006 0000 AABBCCDDEEFF";
// The parameters carry their own 16-bit length after the status, so the frame has 28 + 2 + 2 = 32
// bytes and the length word is 0x0201. The 0003 is the size asked for, not a count of bytes in
// this frame.
const std::string GETP_3000A = "7E 000000000000 0000 04 0201 00 FFFF 00 0002 0010 0003000A 0003 0000 0002 0025";
const std::string REPLY_IDENTITY =
    "7E 000000000000 0000 06 0241 00 FFFF 00 0000 0014 00010300 0008 0064 C011510600000006";

// One request and the exact frame it must give. The data and parameter texts stay empty for types
// that do not send them.
struct build_case {
    const char* name;
    uint16_t type;
    uint32_t leaf_address;
    // Wider than the two bytes it occupies in the frame, which lets rows ask for sizes that have
    // to be cut.
    uint32_t data_length;
    std::string data;    // hex, set only
    std::string params;  // hex, get with parameters only
    std::string expected;
};

TEST(BuildRequest, WorkedFramesByteForByte) {
    // For a set, the data length adds to the frame length; for the other types it is only the
    // stated size. So a get of 0xFFFF is still 28 bytes long, while a set of 6 bytes is 34. A get
    // with no parameters still carries the two-byte parameter length and comes to 30 bytes, 0x1E.
    const build_case cases[] = {
        {"get 0x104 size 255", ZEQ_TYPE_GET, 0x00000104, 255, "", "", GET_104},
        {"set 0x104 six bytes", ZEQ_TYPE_SET, 0x00000104, 6, "AABBCCDDEEFF", "", SET_104},
        {"get with parameters", ZEQ_TYPE_GET_PARAMS, 0x0003000A, 3, "", "0025", GETP_3000A},
        {"set of no bytes", ZEQ_TYPE_SET, 0x00000104, 0, "", "",
         "7E 000000000000 0000 04 01C1 00 FFFF 00 0001 000C 00000104 0000 0000"},
        {"get of the largest size", ZEQ_TYPE_GET, 0x00010300, 0xFFFF, "", "",
         "7E 000000000000 0000 04 01C1 00 FFFF 00 0000 000C 00010300 FFFF 0000"},
        // A requested size goes out as its low 16 bits.
        {"get of size -1", ZEQ_TYPE_GET, 0x00010300, 0xFFFFFFFF, "", "",
         "7E 000000000000 0000 04 01C1 00 FFFF 00 0000 000C 00010300 FFFF 0000"},
        {"get of size 65536", ZEQ_TYPE_GET, 0x00010300, 0x10000, "", "",
         "7E 000000000000 0000 04 01C1 00 FFFF 00 0000 000C 00010300 0000 0000"},
        {"get with parameters of size 65537", ZEQ_TYPE_GET_PARAMS, 0x0003000A, 0x10001, "", "0025",
         "7E 000000000000 0000 04 0201 00 FFFF 00 0002 0010 0003000A 0001 0000 0002 0025"},
        {"get with no parameters", ZEQ_TYPE_GET_PARAMS, 0x00010406, 255, "", "",
         "7E 000000000000 0000 04 01E1 00 FFFF 00 0002 000E 00010406 00FF 0000 0000"},
    };
    for (const build_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = hex_bytes(c.data);
        const std::vector<uint8_t> params = hex_bytes(c.params);
        const std::vector<uint8_t> expected = hex_bytes(c.expected);
        uint8_t out[ZEQ_FRAME_BUFFER_SIZE];
        // The marker makes a byte written behind the frame visible in the last check of the loop.
        std::memset(out, 0xA5, sizeof out);
        size_t length = 0;
        // For an empty vector, data() may be null, so the set of no bytes and the get with no
        // parameters must work without an array behind the pointer.
        ASSERT_EQ(build_request(c.type, c.leaf_address, default_dest(), c.data_length, data.data(),
                                static_cast<uint32_t>(params.size()), params.data(), out, length),
                  0);
        // Stops the test on a wrong length, because the length is used below as an index into the
        // buffer.
        ASSERT_EQ(length, expected.size());
        EXPECT_EQ(hex_text(out, length), hex_text(expected.data(), expected.size()));
        EXPECT_EQ(out[length], 0xA5) << "nothing written after the frame, no checksum byte";
    }
}

TEST(BuildRequest, DestinationGoesIntoTheHeader) {
    // The bytes differ enough to show where each part lands: six and two address bytes at offsets
    // 1 and 7, the subsystem id at offset 13, behind the length word and a zero byte.
    dest_address dest{{0x02, 0x00, 0x00, 0x00, 0x0C, 0x03}, {0x12, 0x34}, 0x0014};
    uint8_t out[ZEQ_FRAME_BUFFER_SIZE];
    size_t length = 0;
    ASSERT_EQ(build_request(ZEQ_TYPE_GET, 0x00010300, dest, 8, nullptr, 0, nullptr, out, length), 0);
    EXPECT_EQ(hex_text(out, length), "7E020000000C03123404" "01C1" "000014" "00" "0000000C000103000008" "0000");
}

// The data are read only for a set and the parameters only for a get with
// parameters.
TEST(BuildRequest, ReadsOnlyTheBytesOfItsType) {
    uint8_t out[ZEQ_FRAME_BUFFER_SIZE];
    size_t length = 0;
    const uint8_t bytes[] = {0x11, 0x22};
    // The data length is 255 but the array has two bytes, so a get that copied its data would read
    // past the array. The parameter length of 2 must not lengthen the frame either.
    ASSERT_EQ(build_request(ZEQ_TYPE_GET, 0x104, default_dest(), 255, bytes, 2, bytes, out, length), 0);
    EXPECT_EQ(hex_text(out, length), hex_text(hex_bytes(GET_104).data(), 28));
    // With a data length of 0 a set is a bare 28-byte frame; adding the two parameter bytes on
    // offer would make it longer.
    ASSERT_EQ(build_request(ZEQ_TYPE_SET, 0x104, default_dest(), 0, bytes, 2, bytes, out, length), 0);
    EXPECT_EQ(length, 28u);
}

// A request that must be refused with 2. For a set, data_length decides the frame length; for a
// get with parameters, param_length does.
struct refused_case {
    const char* name;
    uint16_t type;
    uint32_t data_length;
    uint32_t param_length;
};

// Refused requests leave the caller's length alone.
TEST(BuildRequest, RefusesWhatTheFrameCannotState) {
    // The 0xFFFF row claims more bytes than this array has, so the refusal has to come before the
    // claimed length is copied.
    static uint8_t bytes[8192];
    // The length has 12 bits, so 4095 is the longest frame it can state. A set reaches 4096 at 28
    // + 4068 bytes, a get with parameters at 30 + 4066, and the neighbouring rows step over the
    // data area one byte at a time.
    const refused_case cases[] = {
        {"unknown type 3", 3, 0, 0},
        {"unknown type 0xFFFF", 0xFFFF, 0, 0},
        {"set of a full data area: length 4096 does not fit 12 bits", ZEQ_TYPE_SET, 4068, 0},
        {"set beyond the data area", ZEQ_TYPE_SET, 4069, 0},
        {"set far beyond the data area", ZEQ_TYPE_SET, 0xFFFF, 0},
        {"parameters filling the buffer: length 4096", ZEQ_TYPE_GET_PARAMS, 3, 4066},
        {"parameters beyond the buffer", ZEQ_TYPE_GET_PARAMS, 3, 4067},
        {"parameters of a full data area", ZEQ_TYPE_GET_PARAMS, 3, 4068},
        {"parameters beyond the data area", ZEQ_TYPE_GET_PARAMS, 3, 5000},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra 16 bytes belong to the test, so a write just past the nominal buffer hits the
        // marker instead of other memory.
        uint8_t out[ZEQ_FRAME_BUFFER_SIZE + 16];
        std::memset(out, 0xA5, sizeof out);
        // An arbitrary value that no frame length can equal, which shows whether a refusal touched
        // the caller's variable.
        size_t length = 12345;
        EXPECT_EQ(build_request(c.type, 0x104, default_dest(), c.data_length, bytes, c.param_length, bytes, out,
                                length),
                  2);
        EXPECT_EQ(length, 12345u);
        EXPECT_EQ(out[ZEQ_FRAME_BUFFER_SIZE], 0xA5) << "nothing written past the buffer";
    }
}

// Takes the largest payloads that are still accepted, one byte below the refused rows above: 28 +
// 4067 and 30 + 4065 both give 4095 bytes.
TEST(BuildRequest, LongestFramesAreWellFormed) {
    static uint8_t bytes[ZEQ_MAX_DATA_SIZE];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // A counting pattern, wrapping every 256 bytes, makes a payload copied to a shifted
        // position fail the comparison.
        bytes[i] = static_cast<uint8_t>(i);
    }
    uint8_t out[ZEQ_FRAME_BUFFER_SIZE];
    size_t length = 0;
    ASSERT_EQ(build_request(ZEQ_TYPE_SET, 0x104, default_dest(), 4067, bytes, 0, nullptr, out, length), 0);
    EXPECT_EQ(length, 4095u);
    // 4095 times 16 plus the tag 1 is 0xFFF1, the length word with all 12 length bits set.
    EXPECT_EQ(hex_text(out + 10, 2), "FFF1");
    // The body length leaves out the header: 4095 - 16 = 4079 = 0x0FEF.
    EXPECT_EQ(hex_text(out + 18, 2), "0FEF");
    EXPECT_EQ(std::memcmp(out + 28, bytes, 4067), 0);

    ASSERT_EQ(build_request(ZEQ_TYPE_GET_PARAMS, 0x104, default_dest(), 3, nullptr, 4065, bytes, out, length), 0);
    EXPECT_EQ(length, 4095u);
    // Covers data length 3, status 0 and parameter length 4065 = 0x0FE1 in one comparison; the
    // parameters themselves start at offset 30.
    EXPECT_EQ(hex_text(out + 24, 6), "000300000FE1");
    EXPECT_EQ(std::memcmp(out + 30, bytes, 4065), 0);
}

TEST(DecodeFrame, ReplyOfTheIdentityLeaf) {
    const std::vector<uint8_t> reply = hex_bytes(REPLY_IDENTITY);
    zeq_frame frame{};
    size_t consumed = 0;
    // Replies are read with the set table, since their data follow the status field just as in a
    // set request.
    ASSERT_EQ(decode_frame(set_frame_table, reply.data(), reply.size(), frame, consumed), 0);
    EXPECT_EQ(consumed, 36u);
    EXPECT_EQ(frame.start, 0x7E);
    EXPECT_EQ(frame.flags, 0x06);
    EXPECT_EQ(frame.length, 36);
    // The length word 0x0241 splits into length 0x24 = 36 and tag 1.
    EXPECT_EQ(frame.length_tag, 1);
    EXPECT_EQ(frame.subsystem_id, 0xFFFF);
    EXPECT_EQ(frame.result, 0);
    EXPECT_EQ(frame.type, 0);
    EXPECT_EQ(frame.body_length, 0x14);
    EXPECT_EQ(frame.leaf_address, 0x00010300u);
    EXPECT_EQ(frame.data_length, 8);
    EXPECT_EQ(frame.status, 100);
    EXPECT_EQ(hex_text(frame.data, 8), "C011510600000006");
}

// Each worked request decodes back into the fields it was built from.
TEST(DecodeFrame, RequestsRoundTrip) {
    struct round_trip {
        // The caller picks the table; decode_frame is not told the request type separately, so
        // each row must pair its frame with the matching layout.
        const field_descriptor* table;
        std::string frame;
        uint16_t type, data_length, param_length;
        // For the get with parameters these are the parameter bytes, which decode into the same
        // data area as the data of a set.
        std::string data;
    };
    const round_trip cases[] = {
        {get_frame_table, GET_104, 0, 255, 0, ""},
        {set_frame_table, SET_104, 1, 6, 0, "AABBCCDDEEFF"},
        {get_params_frame_table, GETP_3000A, 2, 3, 2, "0025"},
    };
    for (const round_trip& c : cases) {
        SCOPED_TRACE(c.frame);
        const std::vector<uint8_t> bytes = hex_bytes(c.frame);
        zeq_frame frame{};
        size_t consumed = 0;
        ASSERT_EQ(decode_frame(c.table, bytes.data(), bytes.size(), frame, consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(frame.length, bytes.size());
        // The body length counts what follows the 16 header bytes, for example 34 - 16 = 18 = 0x12
        // for the set.
        EXPECT_EQ(frame.body_length, bytes.size() - 16);
        EXPECT_EQ(frame.type, c.type);
        EXPECT_EQ(frame.data_length, c.data_length);
        EXPECT_EQ(frame.param_length, c.param_length);
        const std::vector<uint8_t> data = hex_bytes(c.data);
        EXPECT_EQ(hex_text(frame.data, data.size()), c.data);
    }
}

struct decode_case {
    const char* name;
    std::string bytes;
    int status;
    size_t consumed;  // when decoded
    uint16_t data_length;
    std::string data;
};

TEST(DecodeFrame, RepliesOfEveryShape) {
    // These 24 bytes end just before the data length, so a row can append its own data length,
    // status and data.
    const std::string head = "7E 000000000000 0000 06 0241 00 FFFF 00 0000 0014 00010300";
    // Data must be present in full or not at all: a length of 8 decodes with 8 bytes or with none,
    // while a length of 9 with 8 bytes is refused. Surplus bytes are no error here; they are left
    // out of the consumed count, as in the row with 37 bytes that consumes 36. Bit 0 of the flags,
    // set in 07 but not in 06, demands one more byte for the checksum.
    const decode_case cases[] = {
        {"checksum flag with its byte", "7E 000000000000 0000 07 0251 00 FFFF 00 0000 0014 00010300 0008 0064 "
                                        "C011510600000006 5A", 0, 37, 8, "C011510600000006"},
        {"checksum flag without its byte", "7E 000000000000 0000 07 0241 00 FFFF 00 0000 0014 00010300 0008 0064 "
                                           "C011510600000006", 2, 0, 0, ""},
        {"ten bytes", "7E 000000000000 0000 06", 2, 0, 0, ""},
        {"nothing at all", "", 2, 0, 0, ""},
        {"header only", "7E 000000000000 0000 06 0241 00 FFFF 00", 2, 0, 0, ""},
        {"one byte of the type part", "7E 000000000000 0000 06 0241 00 FFFF 00 00", 2, 0, 0, ""},
        {"data length 9 with 8 data bytes", head + " 0009 0064 C011510600000006", 2, 0, 0, ""},
        {"data length 8 and no data bytes", head + " 0008 0064", 0, 28, 8, "0000000000000000"},
        {"data length 8 with 9 bytes: one left over", head + " 0008 0064 C01151060000000677", 0, 36, 8,
         "C011510600000006"},
        {"data length 0 with data bytes: all left over", head + " 0000 0064 C0115106", 0, 28, 0, ""},
        {"data length 0xFFFF with 8 bytes", head + " FFFF 0064 C011510600000006", 2, 0, 0, ""},
        {"status field cut short", head + " 0008 00", 2, 0, 0, ""},
    };
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = hex_bytes(c.bytes);
        zeq_frame frame{};
        size_t consumed = 0;
        const int status = decode_frame(set_frame_table, bytes.data(), bytes.size(), frame, consumed);
        ASSERT_EQ(status, c.status);
        // After a refusal the outputs are not compared, so the rows with status 2 fill those
        // columns with placeholders.
        if (status == 0) {
            EXPECT_EQ(consumed, c.consumed);
            EXPECT_EQ(frame.data_length, c.data_length);
            // Two hex digits stand for one byte. In the row without data bytes this compares the
            // zeros left by the initialization of the frame.
            EXPECT_EQ(hex_text(frame.data, c.data.size() / 2), c.data);
        }
    }
}

// Whatever a reply's data length says, nothing lands beyond the data area
// and nothing is read beyond the input.
TEST(DecodeFrame, DataLengthBeyondTheDataArea) {
    // Twice the buffer size, so the rows with an excessive data length really have bytes behind
    // them and cannot fail merely because the input ends.
    static uint8_t input[2 * ZEQ_FRAME_BUFFER_SIZE];
    std::memset(input, 0x33, sizeof input);
    const std::vector<uint8_t> head = hex_bytes("7E 000000000000 0000 06 0241 00 FFFF 00 0000 0014 00010300");
    std::memcpy(input, head.data(), head.size());
    struct limit_case {
        uint16_t data_length;
        size_t input_length;
        int status;
    };
    // 4068 is the last length that fits. One more is refused even when the input holds it, and
    // 4068 is refused when the input is one byte short.
    const limit_case cases[] = {
        {4068, 28 + 4068, 0},
        {4069, 28 + 4069, 2},
        {4069, sizeof input, 2},
        {0xFFFF, sizeof input, 2},
        {4068, 28 + 4067, 2},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.data_length);
        // The data length sits at offset 24 with its high byte first; everything after it keeps
        // the 0x33 fill.
        input[24] = static_cast<uint8_t>(c.data_length >> 8);
        input[25] = static_cast<uint8_t>(c.data_length);
        zeq_frame frame{};
        // The flags byte 06 asks for no checksum, so decoding has no reason to store one, and any
        // change here would come from data running over.
        frame.checksum = 0xC5;
        size_t consumed = 0;
        EXPECT_EQ(decode_frame(set_frame_table, input, c.input_length, frame, consumed), c.status);
        EXPECT_EQ(frame.checksum, 0xC5) << "the member after the data area is untouched";
        if (c.status == 0) {
            EXPECT_EQ(consumed, c.input_length);
            EXPECT_EQ(frame.data[4067], 0x33);
        }
    }
}

// The header alone decodes from a longer input and leaves the rest unconsumed. The length field
// still reports 36, the size of the whole frame, not the 16 bytes read.
TEST(DecodeFrame, HeaderTableReadsSixteenBytes) {
    const std::vector<uint8_t> bytes = hex_bytes(REPLY_IDENTITY);
    zeq_frame frame{};
    size_t consumed = 0;
    ASSERT_EQ(decode_frame(header_table, bytes.data(), bytes.size(), frame, consumed), 0);
    EXPECT_EQ(consumed, 16u);
    EXPECT_EQ(frame.length, 36);
    EXPECT_EQ(frame.status, 0) << "the header table covers no body field";
    EXPECT_EQ(decode_frame(header_table, bytes.data(), 15, frame, consumed), 2);
}

// Fills a frame by hand, because the frames from build_request carry no checksum byte.
TEST(TableWalk, WritesTheChecksumWhenTheFlagsAskForIt) {
    zeq_frame frame{};
    frame.start = ZEQ_START_BYTE;
    frame.flags = 0x05;
    // 16 header bytes, 12 fixed body bytes, 2 data bytes and the checksum make 31. The body length
    // of 15 below therefore counts the checksum too.
    frame.length = 31;
    frame.length_tag = 1;
    frame.subsystem_id = 0xFFFF;
    frame.type = ZEQ_TYPE_SET;
    frame.body_length = 15;
    frame.leaf_address = 0x104;
    frame.data_length = 2;
    frame.data[0] = 0xAB;
    frame.data[1] = 0xCD;
    uint8_t out[64];
    // Writing takes source and out, so the reading members stay null. The cursor is const, and
    // each walk below starts again from the first byte of out.
    const walk_cursor cursor{.writing = true, .source = &frame, .target = nullptr,
                             .frame_begin = out, .out = out, .in = nullptr};
    size_t written = 0;
    ASSERT_EQ(table_walk(set_frame_table, cursor, sizeof out, written), 0);
    ASSERT_EQ(written, 31u);
    EXPECT_EQ(zeq_checksum(out, 31), 0) << "all bytes with the checksum add up to 0";
    // The checksum covers every byte before it, header included.
    EXPECT_EQ(out[30], zeq_checksum(out, 30));
    // No room left for the checksum byte.
    EXPECT_EQ(table_walk(set_frame_table, cursor, 30, written), 2);
    // No room for the header.
    EXPECT_EQ(table_walk(set_frame_table, cursor, 15, written), 2);
}

// For every limit short of the frame the walk fails, and it never writes a
// byte at or past its limit.
TEST(TableWalk, NeverWritesPastItsLimit) {
    zeq_frame frame{};
    frame.start = ZEQ_START_BYTE;
    frame.flags = 0x05;
    // 28 fixed bytes, 6 data bytes and the checksum, so 34 is the largest limit that must still
    // fail.
    frame.length = 35;
    frame.data_length = 6;
    std::memset(frame.data, 0x1B, 6);
    for (size_t limit = 0; limit < 35; ++limit) {
        SCOPED_TRACE(limit);
        uint8_t out[64];
        std::memset(out, 0xA5, sizeof out);
        const walk_cursor cursor{.writing = true, .source = &frame, .target = nullptr,
                                 .frame_begin = out, .out = out, .in = nullptr};
        size_t written = 0;
        EXPECT_EQ(table_walk(set_frame_table, cursor, limit, written), 2);
        // The scan starts at the limit itself, the first byte the walk may not touch. Bytes below
        // it are not checked, because a failed walk may have written part of the frame.
        for (size_t i = limit; i < sizeof out; ++i) {
            ASSERT_EQ(out[i], 0xA5) << "byte " << i;
        }
    }
}

TEST(TableWalk, EmptyTableAndIncompleteCodec) {
    // A single value-initialized entry is just the terminator that ends a table.
    static const field_descriptor empty[] = {{}};
    // Can write but not read, so only a decoding walk finds an operation missing.
    static const field_codec half{.serialize = u8_codec.serialize, .deserialize = nullptr};
    static const field_descriptor stops[] = {
        {&u8_codec, ZEQ_FIELD_START, 0, nullptr},
        {&half, ZEQ_FIELD_FLAGS, 0, nullptr},
        {&u8_codec, ZEQ_FIELD_RESULT, 0, nullptr},
        {},
    };
    // One byte for each of the three entries, so stopping after the first cannot be due to short
    // input.
    const uint8_t in[] = {0x7E, 0x04, 0x09};
    zeq_frame frame{};
    size_t consumed = 99;
    // A table that describes no field is refused, although the input has bytes.
    EXPECT_EQ(decode_frame(empty, in, sizeof in, frame, consumed), 2);
    // An entry without the needed operation ends the walk as the terminator does, and the fields
    // before it count as a success. The entry after it is not reached, so flags and result stay 0.
    ASSERT_EQ(decode_frame(stops, in, sizeof in, frame, consumed), 0);
    EXPECT_EQ(consumed, 1u) << "the walk stops at the entry lacking an operation";
    EXPECT_EQ(frame.flags, 0);
    EXPECT_EQ(frame.result, 0);
}

TEST(ZeqChecksum, TwosComplementOfTheSum) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // 97 + 98 + 99 = 294 = 0x126; the low byte is 0x26, and 0x100 - 0x26 = 0xDA.
    EXPECT_EQ(zeq_checksum(abc, 3), 0xDA);
    EXPECT_EQ(zeq_checksum(abc, 0), 0x00);
    const std::vector<uint8_t> reply = hex_bytes(REPLY_IDENTITY);
    const uint8_t sum = zeq_checksum(reply.data(), reply.size());
    std::vector<uint8_t> with = reply;
    // Appending the checksum brings the byte sum to a multiple of 256, so a second pass over the
    // longer array gives 0.
    with.push_back(sum);
    EXPECT_EQ(zeq_checksum(with.data(), with.size()), 0);
}

}  // namespace
