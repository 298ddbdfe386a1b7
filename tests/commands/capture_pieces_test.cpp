// The pieces of the capture commands that need no device: the statistics
// line, firmware log records, the read size of a log leaf, and the unpacking
// of TBA chunks into hex lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/fw_log_leaf.h"
#include "commands/fw_log_records.h"
#include "commands/log_statistics.h"
#include "commands/tba_unpack.h"
#include "support/stdout_capture.h"
#include "common/clock.h"

namespace {

// 1704067200 whole seconds and 500000 microseconds, so both parts of a written time show up in the
// expected bytes.
uint64_t fixed_timestamp() { return 1704067200500000ull; }

// A file in memory that the tests read back.
struct memory_file {
    // data and size are declared before file because open_memstream gets their addresses: declared
    // after it, their initialisers would overwrite what it stored. The buffer is the caller's to
    // free, once the stream is closed.
    char* data = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    ~memory_file() {
        if (file != nullptr) fclose(file);
        free(data);
    }
    std::string text() {
        // The stream brings data and size up to date only on a flush or close.
        fflush(file);
        return std::string(data, size);
    }
};

// Covers a line without counters, one with an elapsed time of 0, which drops the "within" part,
// and lines with a time. Milliseconds are cut to whole seconds, so 999 gives 0 and 5001 gives 5.
TEST(LogStatistics, Lines) {
    const log_counters counters{12, 3456};
    struct row {
        const log_counters* counters;
        int32_t elapsed_ms;
        const char* line;
    } rows[] = {
        {nullptr, 7000, "RIF statistics: not available\n"},
        {&counters, 0, "RIF statistics: received 12 log entities (3456 log bytes)\n"},
        {&counters, 999, "RIF statistics: received 12 log entities (3456 log bytes) within 0 seconds\n"},
        {&counters, 5001, "RIF statistics: received 12 log entities (3456 log bytes) within 5 seconds\n"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.line, capture_stdout([&] { print_log_statistics("RIF statistics", r.counters, r.elapsed_ms); }));
    }
}

TEST(FwLogRecords, WrittenCountedAndRefused) {
    set_clock_hooks({.tick_count = nullptr, .timestamp_us = fixed_timestamp});
    memory_file out;
    log_counters counters{};
    const uint8_t message[] = {0x01, 0x1B, 0x02};
    bool written = false;
    EXPECT_EQ("", capture_stdout([&] { written = fw_log_record_writer(message, sizeof message, out.file, counters); }));
    EXPECT_TRUE(written);
    // 1B AF opens the record and 1B B0 ends it. Between them come 80 00 92 65, which is 1704067200
    // with the low byte first, 20 A1 07 00, which is 500000, and the message with its 1B doubled:
    // 2 + 4 + 4 + 4 + 2 = 16 bytes. The length is passed because the string contains a zero byte,
    // where it would otherwise end.
    const std::string expected("\x1B\xAF\x80\x00\x92\x65\x20\xA1\x07\x00\x01\x1B\x1B\x02\x1B\xB0", 16);
    EXPECT_EQ(expected, out.text());
    EXPECT_EQ(1u, counters.entities);
    EXPECT_EQ(16u, counters.bytes);

    // No file: counted all the same.
    EXPECT_TRUE(fw_log_record_writer(message, sizeof message, nullptr, counters));
    EXPECT_EQ(2u, counters.entities);
    EXPECT_EQ(32u, counters.bytes);

    // Too long: refused, not counted, nothing written.
    static uint8_t long_message[257];
    // 257 message bytes and 8 for the time make 265, one more than the buffer takes.
    EXPECT_EQ("Dropped RIF log with timestamp message 265 bytes which is bigger than buffer 264 bytes\n",
              capture_stdout([&] { (void)fw_log_record_writer(long_message, sizeof long_message, out.file, counters); }));
    EXPECT_EQ(2u, counters.entities);
    EXPECT_EQ(16u, out.text().size());

    // A write that fails at once.
    FILE* full = fopen("/dev/full", "wb");
    ASSERT_NE(nullptr, full);
    // /dev/full refuses writes for lack of space; unbuffered, the stream reports that at the write
    // itself and not at a later flush or close.
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ("Error saving FW log message\r\n",
              capture_stdout([&] { written = fw_log_record_writer(message, sizeof message, full, counters); }));
    EXPECT_FALSE(written);  // counted, and lost
    EXPECT_EQ(3u, counters.entities);
    fclose(full);
    // Takes the fixed time away again, so that it does not carry over into other tests.
    set_clock_hooks({});
}

// raw needs at least 8 bytes, as the copy takes 8 whatever its size.
fw_identity identity_of(const std::vector<uint8_t>& raw) {
    fw_identity id{};
    memcpy(id.raw, raw.data(), 8);
    decode_fw_identity(id);
    return id;
}

// The first two rows stand on either side of a switch from 480 to 440. The fourth and fifth differ
// in byte 6 alone, 0 against 0x1A, and that is enough to change the size.
TEST(FwLogLeaf, ReadSizeByIdentity) {
    struct row {
        const char* what;
        std::vector<uint8_t> raw;
        uint32_t size;
    } rows[] = {
        {"QP52 2.3.19", {0xC0, 0x20, 0x33, 0x02, 0, 0, 0x01, 0}, 480},
        {"QP52 2.3.20", {0xC0, 0x20, 0x34, 0x02, 0, 0, 0x01, 0}, 440},
        {"QP52 2.4.0", {0xC0, 0x20, 0x40, 0x00, 0, 0, 0, 0}, 440},
        {"QP52 1.21.1", {0xC0, 0x11, 0x51, 0x06, 0, 0, 0, 0x06}, 480},
        {"QP7500", {0xC0, 0x11, 0x51, 0x06, 0, 0, 0x1A, 0x06}, 440},
        {"NONE (code 8)", {0x80, 0, 0, 0, 0, 0, 0, 0}, 440},
        {"QN41", {0x40, 0x12, 0x30, 0x10, 0, 0, 0, 0}, 480},
        {"QN63", {0xD0, 0x11, 0x51, 0x06, 0, 0, 0, 0}, 480},
        {"BRESKA", {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}, 480},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fw_identity id = identity_of(r.raw);
        EXPECT_EQ(r.size, fw_log_leaf_read_size(&id));
    }
    EXPECT_EQ(440u, fw_log_leaf_read_size(nullptr));
}

// Header bytes count up from A0, so the header line is easy to find in the output. Byte 4 is
// replaced: its upper four bits give the width, so 0x30 is 3. data has to fit chunk.data.
tba_chunk chunk_of(uint8_t width_byte, const std::vector<uint8_t>& data) {
    tba_chunk chunk{};
    for (size_t i = 0; i < TBA_HEADER_SIZE; ++i) chunk.header[i] = static_cast<uint8_t>(0xA0 + i);
    chunk.header[4] = width_byte;
    if (!data.empty()) memcpy(chunk.data, data.data(), data.size());
    chunk.length = data.size();
    return chunk;
}

// Wraps after 255, so byte 420 of a run from 0 is A4.
std::vector<uint8_t> counting(size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// At width 1 a line takes 4 bytes, so 8 bytes give two lines. The byte count is the header's 12
// plus the 8 of data.
TEST(TbaUnpack, OneChunkOfWidthOne) {
    memory_file out;
    tba_carry carry{};
    log_counters counters{};
    tba_chunk chunk = chunk_of(0x10, counting(8, 1));
    EXPECT_EQ(0, unpack_tba_chunk(carry, chunk, counters, true, out.file));
    EXPECT_EQ("A0A1A2A310A5A6A7A8A9AAAB\n01020304\n05060708\n", out.text());
    EXPECT_EQ(1u, counters.entities);
    EXPECT_EQ(20u, counters.bytes);
    EXPECT_EQ(0u, carry.length);
}

// At width 3 a line takes 12 bytes. 428 bytes make 35 lines and leave 8, which wait in carry; with
// the 16 of the second chunk they make 24, two more lines. The second call does not start a
// recording, so it writes no header line and entities stays 1, and the bytes come to 12 + 37 * 12
// = 456.
TEST(TbaUnpack, WidthThreeCarriesAcrossChunks) {
    memory_file out;
    tba_carry carry{};
    log_counters counters{};
    std::vector<uint8_t> data = counting(428 + 16);
    tba_chunk first = chunk_of(0x30, std::vector<uint8_t>(data.begin(), data.begin() + 428));
    ASSERT_EQ(0, unpack_tba_chunk(carry, first, counters, true, out.file));
    EXPECT_EQ(8u, carry.length);
    std::string text = out.text();
    EXPECT_EQ(1u + 35u, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));

    tba_chunk second = chunk_of(0x30, std::vector<uint8_t>(data.begin() + 428, data.end()));
    ASSERT_EQ(0, unpack_tba_chunk(carry, second, counters, false, out.file));
    EXPECT_EQ(0u, carry.length);
    text = out.text();
    // The first line of the second chunk: 8 carried bytes and 4 new ones.
    EXPECT_NE(std::string::npos, text.find("\nA4A5A6A7A8A9AAABACADAEAF\nB0B1B2B3B4B5B6B7B8B9BABB\n"));
    EXPECT_EQ(1u + 37u, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    EXPECT_EQ(1u, counters.entities);
    EXPECT_EQ(12u + 37u * 12u, counters.bytes);
}

// Status 2 stands for a bad width as well as for too few bytes to fill one entry; no line is
// written then and the carry keeps its length. In the last row 4 carried and 4 new bytes make two
// lines, with the header 3.
TEST(TbaUnpack, EdgesOfTheData) {
    struct row {
        const char* what;
        std::vector<uint8_t> carried;  // left over from an earlier chunk
        uint8_t width_byte;
        size_t data_bytes;
        bool new_recording;
        int status;
        const char* printed;
        size_t lines;        // written by this call
        size_t carry_after;
    } rows[] = {
        {"header only, nothing carried: the recording ends normally", {}, 0x10, 0, false, 0, "", 0, 0},
        {"header only of a new recording", {}, 0x20, 0, true, 0, "", 1, 0},
        {"header only with bytes carried: less than one entry", {1, 2}, 0x10, 0, false, 2, "", 0, 2},
        {"less than one entry", {}, 0x30, 11, false, 2, "", 0, 0},
        {"width code 4", {}, 0x40, 16, false, 2, "Error: TBA data packing width 4 is invalid\n", 0, 0},
        {"width code 0", {}, 0x0F, 16, false, 2, "Error: TBA data packing width 0 is invalid\n", 0, 0},
        {"bytes left when a new recording starts come first", {9, 9, 9, 9}, 0x10, 4, true, 0,
         "Error: Excessive 4 bytes left from previous TBA window. The resulting logs should be considered as "
         "invalid\n",
         3, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        memory_file out;
        tba_carry carry{};
        if (!r.carried.empty()) memcpy(carry.data, r.carried.data(), r.carried.size());
        carry.length = r.carried.size();
        log_counters counters{};
        tba_chunk chunk = chunk_of(r.width_byte, counting(r.data_bytes));
        int status = 0;
        std::string printed =
            capture_stdout([&] { status = unpack_tba_chunk(carry, chunk, counters, r.new_recording, out.file); });
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.printed, printed);
        std::string text = out.text();
        EXPECT_EQ(r.lines, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
        EXPECT_EQ(r.carry_after, carry.length);
    }
}

// A line takes 1 to 31 bytes. Lengths of 0 and 32 return 2 and write nothing, which is why the
// expected text has just the two accepted lines.
TEST(TbaUnpack, HexLines) {
    memory_file out;
    const uint8_t bytes[32] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(2, write_hex_line(out.file, bytes, 0));
    EXPECT_EQ(2, write_hex_line(out.file, bytes, 32));  // 64 digits do not fit the line
    EXPECT_EQ(0, write_hex_line(out.file, bytes, 31));
    EXPECT_EQ(0, write_hex_line(out.file, bytes, 3));
    // 31 bytes are 62 digits: six from the three bytes set above and 56 zeros.
    EXPECT_EQ(std::string("00ABFF") + std::string(56, '0') + "\n00ABFF\n", out.text());

    FILE* full = fopen("/dev/full", "wb");
    ASSERT_NE(nullptr, full);
    setvbuf(full, nullptr, _IONBF, 0);
    int status = 0;
    EXPECT_EQ("Error writing TBA log file: 28 No space left on device\n",
              capture_stdout([&] { status = write_hex_line(full, bytes, 3); }));
    EXPECT_EQ(2, status);
    fclose(full);
}

}  // namespace
