// The escape framing of RIF and of capture records: frames written into
// bounded buffers, and what every byte means to a reader in each state.
#include "protocol/log_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex_bytes.h"

namespace {

// Each row is a payload, a buffer capacity and the whole frame expected. A frame costs four bytes
// beyond its body, two to open and two to close, and each 1B in the body costs one more. So "0102"
// needs exactly 6 bytes, and a lone "1B" also needs 6 and cannot fit in 5.
TEST(LogEscape, FramesDoubleEveryEscapeAndNeverOverrun) {
    const struct {
        const char* what;
        const char* bytes;
        size_t capacity;
        const char* frame;  // null: does not fit
    } rows[] = {
        {"empty", "", 4, "1BA21BB0"},
        {"escapes doubled", "011B02", 16, "1BA2011B1B021BB0"},
        {"only escapes", "1B1B", 8, "1BA21B1B1B1B1BB0"},
        {"exactly full", "0102", 6, "1BA201021BB0"},
        {"one short", "0102", 5, nullptr},
        {"a doubled escape does not fit", "1B", 5, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> in = hex_bytes(row.bytes);
        // One byte more than the writer is told about, filled with 0xEE, so that a write just past
        // the capacity shows up as a changed byte.
        std::vector<uint8_t> out(row.capacity + 1, 0xEE);
        escape_writer writer = escape_begin(out.data(), row.capacity, RIF_KIND_RESPONSE);
        // The append and the end run even when the frame cannot fit. Overflow is read from the
        // writer only after the end, so an earlier failure has to last until then.
        escape_append(writer, in.data(), in.size());
        escape_end(writer);
        EXPECT_EQ(0xEE, out[row.capacity]) << "written beyond the capacity";
        EXPECT_LE(writer.length, row.capacity);
        EXPECT_EQ(row.frame == nullptr, writer.overflow);
        if (row.frame != nullptr) {
            EXPECT_EQ(row.frame, hex_text(out.data(), writer.length));
            // Body bytes, plus one per escape, plus the four framing bytes: "011B02" gives 3 + 1 +
            // 4 = 8.
            EXPECT_EQ(in.size() + escape_count(in.data(), in.size()) + 4, writer.length);
        }
    }
}

// The timestamp is eight body bytes ahead of the message: seconds, then microseconds, each low
// byte first. 0x65920080 is therefore written as 80 00 92 65, and 27 microseconds (0x1B) as 1B 1B
// 00 00 00 because the timestamp is escaped too.
TEST(LogEscape, RecordsOfMessages) {
    const struct {
        const char* what;
        uint64_t arrival_us;
        const char* message;
        const char* record;
    } rows[] = {
        // 2024-01-01 00:00:00.500000 UTC: seconds 0x65920080, microseconds 0x0007A120.
        {"worked example", 1704067200500000ull, "011B02", "1BAF8000926520A10700011B1B021BB0"},
        {"27 microseconds are escaped like any body byte", 1704067200000027ull, "", "1BAF800092651B1B0000001BB0"},
        {"seconds keep their low 32 bits", (0x100000000ull + 5) * 1000000ull + 1, "41",
         "1BAF0500000001000000411BB0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> message = hex_bytes(row.message);
        // write_log_record is given no capacity, so the buffer has to hold the largest record it
        // can write.
        uint8_t record[LOG_RECORD_MAX_SIZE];
        const size_t length = write_log_record(row.arrival_us, message.data(), message.size(), record);
        EXPECT_EQ(row.record, hex_text(record, length));
        EXPECT_EQ(length, log_record_length(row.arrival_us, message.data(), message.size()));
        uint32_t seconds = 0;
        uint32_t microseconds = 0;
        uint8_t timestamp[LOG_RECORD_TIMESTAMP_SIZE];
        // The timestamp also goes through its own pair of functions, without escaping, so a
        // mistake in byte order is told apart from one in framing.
        put_log_timestamp(row.arrival_us, timestamp);
        get_log_timestamp(timestamp, seconds, microseconds);
        // The cast drops the high bits just as the record does: 0x100000005 seconds come back as
        // 5.
        EXPECT_EQ(static_cast<uint32_t>(row.arrival_us / 1000000), seconds);
        EXPECT_EQ(row.arrival_us % 1000000, microseconds);
    }
}

TEST(LogEscape, RecordLimits) {
    static uint8_t message[LOG_RECORD_MAX_MESSAGE + 1];
    uint8_t record[LOG_RECORD_MAX_SIZE];
    // A message of zeros at a zero time has nothing to escape, so the overhead is 2 bytes of
    // start, 8 of timestamp and 2 of end. One message byte more is refused with length 0.
    EXPECT_EQ(LOG_RECORD_MAX_MESSAGE + 12, write_log_record(0, message, LOG_RECORD_MAX_MESSAGE, record));
    EXPECT_EQ(0u, write_log_record(0, message, LOG_RECORD_MAX_MESSAGE + 1, record));
    // 256 escapes in the message and six in the timestamp need 530 bytes.
    std::fill(std::begin(message), std::end(message), 0x1B);
    // Four 1B bytes in the seconds and two in the microseconds. 0x1B1B is 6939, below a million,
    // so it does not carry into the seconds.
    const uint64_t escaped_time = 0x1B1B1B1Bull * 1000000ull + 0x1B1Bull;
    // 512 bytes of doubled message, 8 of timestamp, 6 more for its escapes and 4 of framing make
    // 530. The length function still reports this size, while the writer returns 0 for it.
    EXPECT_EQ(530u, log_record_length(escaped_time, message, LOG_RECORD_MAX_MESSAGE));
    EXPECT_EQ(0u, write_log_record(escaped_time, message, LOG_RECORD_MAX_MESSAGE, record));
    // The same message at time zero saves the six timestamp escapes, and 524 bytes are still
    // written. The writer's limit lies between the two sizes.
    EXPECT_EQ(524u, write_log_record(0, message, LOG_RECORD_MAX_MESSAGE, record));
}

// A byte's meaning depends on the state before it: B0 is stray outside a frame, data inside one,
// and the end only after an unpaired 1B. A state that is none of the four reports a stray byte and
// is left as it was.
TEST(LogEscape, WhatEachByteMeansInEachState) {
    const struct {
        uint32_t state;
        uint8_t byte;
        escape_event event;
        uint32_t next;
    } rows[] = {
        {ESCAPE_OUTSIDE, 0x1B, ESCAPE_WAIT, ESCAPE_OUTSIDE_AFTER_1B},
        {ESCAPE_OUTSIDE, 0xA1, ESCAPE_STRAY, ESCAPE_OUTSIDE},
        {ESCAPE_OUTSIDE, 0xB0, ESCAPE_STRAY, ESCAPE_OUTSIDE},
        {ESCAPE_OUTSIDE_AFTER_1B, 0xA1, ESCAPE_START, ESCAPE_INSIDE},
        {ESCAPE_OUTSIDE_AFTER_1B, 0xA2, ESCAPE_START, ESCAPE_INSIDE},
        {ESCAPE_OUTSIDE_AFTER_1B, 0xAF, ESCAPE_STRAY_PAIR, ESCAPE_OUTSIDE},  // not a RIF kind
        {ESCAPE_OUTSIDE_AFTER_1B, 0x1B, ESCAPE_STRAY_1B, ESCAPE_OUTSIDE_AFTER_1B},
        {ESCAPE_OUTSIDE_AFTER_1B, 0xB0, ESCAPE_STRAY_PAIR, ESCAPE_OUTSIDE},
        {ESCAPE_INSIDE, 0x00, ESCAPE_DATA, ESCAPE_INSIDE},
        {ESCAPE_INSIDE, 0xB0, ESCAPE_DATA, ESCAPE_INSIDE},
        {ESCAPE_INSIDE, 0x1B, ESCAPE_WAIT, ESCAPE_INSIDE_AFTER_1B},
        {ESCAPE_INSIDE_AFTER_1B, 0x1B, ESCAPE_DATA, ESCAPE_INSIDE},
        {ESCAPE_INSIDE_AFTER_1B, 0xB0, ESCAPE_END, ESCAPE_OUTSIDE},
        {ESCAPE_INSIDE_AFTER_1B, 0xA2, ESCAPE_RESTART, ESCAPE_INSIDE},
        {ESCAPE_INSIDE_AFTER_1B, 0x41, ESCAPE_UNKNOWN_PAIR, ESCAPE_INSIDE_AFTER_1B},
        {7, 0x1B, ESCAPE_STRAY, 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << ", byte " << int(row.byte));
        // A copy, because read_escaped moves the state on through its argument.
        uint32_t state = row.state;
        EXPECT_EQ(row.event, read_escaped(state, row.byte, RIF_KINDS));
        EXPECT_EQ(row.next, state);
    }
    // The set of kinds decides which second byte opens a frame. The record kind, refused among the
    // RIF kinds above, starts one here, and the RIF log kind does not.
    uint32_t state = ESCAPE_OUTSIDE_AFTER_1B;
    EXPECT_EQ(ESCAPE_START, read_escaped(state, LOG_RECORD_KIND, CAPTURE_KINDS));
    state = ESCAPE_OUTSIDE_AFTER_1B;
    EXPECT_EQ(ESCAPE_STRAY_PAIR, read_escaped(state, RIF_KIND_LOG, CAPTURE_KINDS));
}

// What is written reads back as it was.
TEST(LogEscape, ARecordReadsBackAsItsMessage) {
    // Chosen so that doubled escapes stand right before B0 and other bytes. A reader that lost
    // count of the pairs would see 1B B0 and end the record early.
    const std::vector<uint8_t> message = hex_bytes("1B1BB0AF1B00");
    uint8_t record[LOG_RECORD_MAX_SIZE];
    const size_t length = write_log_record(1704067200500000ull, message.data(), message.size(), record);
    uint32_t state = ESCAPE_OUTSIDE;
    std::vector<uint8_t> body;
    std::vector<escape_event> framing;
    for (size_t i = 0; i < length; ++i) {
        const escape_event event = read_escaped(state, record[i], CAPTURE_KINDS);
        // The first 1B of a pair only yields a wait and the second one yields the data, so each
        // doubled escape adds a single byte to the body.
        if (event == ESCAPE_DATA) {
            body.push_back(record[i]);
        } else if (event != ESCAPE_WAIT) {
            // Everything that is neither data nor a wait lands here, so the comparison below also
            // fails on a stray, restart or unknown pair.
            framing.push_back(event);
        }
    }
    EXPECT_EQ(std::vector<escape_event>({ESCAPE_START, ESCAPE_END}), framing);
    EXPECT_EQ(ESCAPE_OUTSIDE, state);
    // Asserted, not just expected, because the next line steps past the timestamp and a shorter
    // body would put that iterator out of range.
    ASSERT_EQ(LOG_RECORD_TIMESTAMP_SIZE + message.size(), body.size());
    EXPECT_EQ(message, std::vector<uint8_t>(body.begin() + LOG_RECORD_TIMESTAMP_SIZE, body.end()));
}

}  // namespace
