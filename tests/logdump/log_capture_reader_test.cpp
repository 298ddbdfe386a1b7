// The capture file reader of kestrum-logdump on recorded files: the listing of
// a clean file and of a damaged one, the same whether the bytes come whole or
// one at a time.
#include "log_capture_reader.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/process_runner.h"

namespace {

const std::string RECORDED = std::string(KESTRUM_TEST_DATA_DIR) + "/logdump/recorded/";

// Runs the bytes through one reader in pieces of the given size and returns records and damage
// reports as one text, in the order the sink receives them, so a test can compare both at once.
// The piece must not be 0 for non-empty input, or the loop would never advance.
std::string listing(const std::string& bytes, size_t piece) {
    std::string out;
    logdump::capture_reader reader;
    // The callbacks capture nothing; the output string reaches them through the context pointer,
    // which is why out has to outlive both the feeding and the finish call.
    logdump::capture_sink sink{
        &out,
        [](void* context, const logdump::capture_record& record) {
            // Room for the longest line: a 256-byte message with every byte escaped takes 1572
            // characters, as the edge test below works out.
            char line[2048];
            size_t n = logdump::format_capture_record(record, line, sizeof line);
            static_cast<std::string*>(context)->append(line, n);
        },
        [](void* context, uint64_t offset, const char* text) {
            *static_cast<std::string*>(context) += "offset " + std::to_string(offset) + ": " + text + "\n";
        },
    };
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The last piece may be shorter: 14 bytes in pieces of 3 are fed as 3, 3, 3, 3 and 2.
    for (size_t at = 0; at < bytes.size(); at += piece) {
        logdump::capture_reader_feed(reader, data + at, std::min(piece, bytes.size() - at), sink);
    }
    // Only this call tells the reader that no more bytes follow, so a record still open or a lone
    // escape byte at the end is reported here.
    logdump::capture_reader_finish(reader, sink);
    return out;
}

TEST(LogCaptureReader, CleanFile) {
    // The times run backwards between records, which shows that the listing keeps file order and
    // does not sort. An empty message prints as a single hyphen with no text column.
    const std::string expected =
        "2024-01-01T00:00:00.500000Z 3 011B02 \"\\x01\\x1B\\x02\"\n"
        "2024-01-01T00:00:00.000027Z 7 626F6F74206F6B \"boot ok\"\n"
        "2024-01-01T00:00:01.999999Z 0 -\n"
        "1970-01-01T00:00:00.000000Z 12 7361792022686922205C6F2F \"say \\\"hi\\\" \\\\o/\"\n";
    const std::string bytes = read_file_bytes(RECORDED + "clean.cap");
    EXPECT_EQ(expected, listing(bytes, bytes.size()));
    // Byte by byte, every escape pair and timestamp is split between calls, so this passes only if
    // the reader keeps its state from one feed to the next.
    EXPECT_EQ(expected, listing(bytes, 1));
}

TEST(LogCaptureReader, DamagedFileIsReportedAndResynchronised) {
    // Offsets count from the start of the file and name where the damaged stretch begins. The good
    // record "first" starts at 2 and takes 2 start bytes, 8 of timestamp, 5 of message and 2 end
    // bytes, so the next record starts at 19. After the unknown pair at 67 the reader resumes at
    // 69, behind both bytes of the pair.
    const std::string expected =
        "offset 0: 2 bytes outside any record\n"
        "2024-01-01T00:00:00.000001Z 5 6669727374 \"first\"\n"
        "offset 19: record cut short by the next record start at offset 32\n"
        "2024-01-01T00:00:00.000003Z 6 7365636F6E64 \"second\"\n"
        "offset 50: record body of 2 bytes is shorter than its 8-byte timestamp\n"
        "offset 56: unknown escape pair 1B 41 at offset 67 inside a record\n"
        "offset 69: 3 bytes outside any record\n"
        "offset 72: microseconds 1000000 are out of range\n"
        "2024-01-01T00:00:00.000005Z 5 7468697264 \"third\"\n"
        "offset 107: record cut short by the end of the file after 14 bytes\n";
    const std::string bytes = read_file_bytes(RECORDED + "damaged.cap");
    EXPECT_EQ(expected, listing(bytes, bytes.size()));
    EXPECT_EQ(expected, listing(bytes, 1));
    // Pieces of 7 put the cuts at other places than whole or single-byte feeding does, with
    // several bytes of a record arriving together.
    EXPECT_EQ(expected, listing(bytes, 7));
}

TEST(LogCaptureReader, EdgesOfRecords) {
    struct row {
        const char* what;
        std::string bytes;
        std::string listing;
    } rows[] = {
        {"empty file", "", ""},
        {"a lone escape at the end", std::string("\x1B", 1), "offset 0: 1 bytes outside any record\n"},
        {"escape bytes before a record start",
         std::string("\x1B\x1B\x1B\xAF\x00\x00\x00\x00\x00\x00\x00\x00\x1B\xB0", 14),
         "offset 0: 2 bytes outside any record\n1970-01-01T00:00:00.000000Z 0 -\n"},
        {"a body of 257 message bytes", "\x1B\xAF" + std::string(8 + 257, 'a') + "\x1B\xB0",
         "offset 0: record body of 265 bytes is longer than 264 bytes\n"},
        {"the largest message", "\x1B\xAF" + std::string(8, '\0') + std::string(256, '\x1B') + std::string(256, '\x1B') +
                                    "\x1B\xB0",
         "1970-01-01T00:00:00.000000Z 256 " + std::string(512, '\0') + "\n"},
    };
    // With pieces of 3, the row of three escape bytes has its start pair cut in two: the third 1B
    // ends the first piece and AF opens the second. The first two escapes count as stray bytes,
    // the third belongs to the record.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string got = listing(r.bytes, 3);
        // This message is 256 escape bytes, sent as 512 because each is doubled. It is accepted,
        // so the limit of 264 body bytes applies after the pairs are undone. The line is checked
        // by length and positions: time, space, "256" and space make the 32 characters before the
        // hex column.
        if (std::string(r.what) == "the largest message") {
            EXPECT_EQ(0u, got.find("1970-01-01T00:00:00.000000Z 256 1B1B"));
            // The hex column, then every byte escaped in the text column.
            EXPECT_EQ(32u + 512u + 2u + 256u * 4u + 1u + 1u, got.size());
            EXPECT_EQ(32u + 512u, got.find(" \"\\x1B\\x1B"));
        } else {
            EXPECT_EQ(r.listing, got);
        }
    }
}

// Calls the formatter directly, without a reader, so that a message can hold bytes in any order
// without being escaped as a capture.
TEST(LogCaptureReader, TextColumnEscapesWhatIsNotPrintable) {
    struct row {
        std::string message;
        const char* text;
    } rows[] = {
        {"plain text", "\"plain text\""},
        {std::string("tab\there\r\n", 10), "\"tab\\x09here\\x0D\\x0A\""},
        {std::string("\x00\x7F\x80\xFF", 4), "\"\\x00\\x7F\\x80\\xFF\""},
        {"quote \" and \\", "\"quote \\\" and \\\\\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        logdump::capture_record record{0, 0, 0, reinterpret_cast<const uint8_t*>(r.message.data()), r.message.size()};
        char line[2048];
        size_t n = logdump::format_capture_record(record, line, sizeof line);
        std::string got(line, n);
        std::string hex;
        // The byte must be unsigned: a signed 0x80 would widen to FFFFFF80, and the
        // three-character buffer would keep only "FF".
        for (unsigned char c : r.message) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", c);
            hex += pair;
        }
        EXPECT_EQ("1970-01-01T00:00:00.000000Z " + std::to_string(r.message.size()) + " " + hex + " " + r.text + "\n",
                  got);
    }
}

TEST(LogCaptureReader, TimeStyles) {
    // Arrival times 2024-01-01T00:00:00.500000Z, one second later, and a
    // quarter of a second earlier than the first (a clock set back).
    const uint8_t message[] = {'x'};
    const logdump::capture_record records[] = {
        {0, 1704067200u, 500000u, message, 1},
        {0, 1704067201u, 500000u, message, 1},
        {0, 1704067200u, 250000u, message, 1},
    };
    struct row {
        logdump::time_style style;
        const char* times[3];
    } rows[] = {
        {logdump::time_style::utc,
         {"2024-01-01T00:00:00.500000Z", "2024-01-01T00:00:01.500000Z", "2024-01-01T00:00:00.250000Z"}},
        {logdump::time_style::relative, {"+0.000000", "+1.000000", "-0.250000"}},
        {logdump::time_style::delta, {"+0.000000", "+1.000000", "-1.250000"}},
    };
    for (const row& r : rows) {
        // One origin serves all records of a style, because the relative and delta styles measure
        // against earlier records. A fresh one for each style makes its first record read
        // +0.000000 again.
        logdump::time_origin origin;
        for (int i = 0; i < 3; ++i) {
            char line[256];
            size_t n = logdump::format_capture_record(records[i], r.style, origin, line, sizeof line);
            // The third record shows the difference between the two: 0.25 s before the first
            // record gives -0.250000, while 1.25 s before the second gives -1.250000.
            EXPECT_EQ(std::string(r.times[i]) + " 1 78 \"x\"\n", std::string(line, n));
        }
    }
}

TEST(LogCaptureReader, LocalTimeCarriesItsOffset) {
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string old = saved != nullptr ? saved : "";
    setenv("TZ", "UTC-2", 1);  // two hours east of UTC, no summer time
    tzset();
    const uint8_t message[] = {'x'};
    logdump::capture_record record{0, 1704067200u, 500000u, message, 1};
    logdump::time_origin origin;
    char line[256];
    size_t n = logdump::format_capture_record(record, logdump::time_style::local, origin, line, sizeof line);
    // The zone belongs to the whole process, so it is put back before the result is checked; a
    // variable that was unset is removed again, not left empty.
    if (saved != nullptr) {
        setenv("TZ", old.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_EQ("2024-01-01T02:00:00.500000+0200 1 78 \"x\"\n", std::string(line, n));
}

}  // namespace
