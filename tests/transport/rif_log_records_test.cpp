/*
 * Checks how log messages become framed, timestamped records, and how these are counted, handed to
 * a hook or written to a file. A record is 1B AF, four bytes of seconds, four of microseconds, the
 * message, then 1B B0, with numbers low byte first and each 1B in the body doubled. The fixture
 * replaces the clock by a global that each test sets before it makes a record, so expected bytes
 * are exact. The writer tests then reuse the first worked record, and the last one drives the file
 * writer into a full device.
 */
#include "transport/rif_log_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/process_runner.h"
#include "support/transport_test_support.h"
#include "common/clock.h"

namespace {

// Global because the clock hook is a plain function without a context argument.
uint64_t g_now_us = 0;
uint64_t test_timestamp() { return g_now_us; }

// Takes the length explicitly, so zero bytes inside a record are kept.
std::string as_string(const uint8_t* data, size_t length) {
    return std::string(reinterpret_cast<const char*>(data), length);
}

class LogRecordsTest : public testing::Test {
protected:
    // Only the timestamp is replaced. TearDown removes the hook again, so no later test sees the
    // frozen time.
    void SetUp() override { set_clock_hooks({.tick_count = nullptr, .timestamp_us = test_timestamp}); }
    void TearDown() override { set_clock_hooks({}); }
};

struct record_case {
    const char* what;
    uint64_t timestamp_us;
    std::string message;
    const char* record_hex;  // null: refused
};

TEST_F(LogRecordsTest, RecordsOfMessages) {
    // The first case splits into 1BAF, 80009265, 20A10700, 011B1B02 and 1BB0: 16 bytes for a
    // message of 3. In the second, 27 is 0x1B, so the microseconds take five bytes instead of
    // four.
    const record_case cases[] = {
        // 2024-01-01 00:00:00.500000 UTC: seconds 0x65920080, microseconds 0x0007A120.
        {"worked example", 1704067200500000ull, std::string("\x01\x1B\x02", 3),
         "1BAF8000926520A10700011B1B021BB0"},
        {"27 microseconds are escaped like any body byte", 1704067200000027ull, "",
         "1BAF800092651B1B0000001BB0"},
        {"empty message at the epoch", 0, "", "1BAF00000000000000001BB0"},
        {"seconds keep their low 32 bits", (0x100000000ull + 5) * 1000000ull + 1, "A",
         "1BAF0500000001000000411BB0"},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.what);
        g_now_us = c.timestamp_us;
        // Starts away from zero to show that the counters are added to, not set: 3 becomes 4 and
        // 100 grows by the record's length.
        log_counters counters{3, 100};
        uint8_t record[LOG_RECORD_MAX_SIZE];
        size_t length = make_log_record(console_out{}, reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size(),
                                        counters, record);
        EXPECT_EQ(c.record_hex, hex(as_string(record, length)));
        EXPECT_EQ(4u, counters.entities);
        EXPECT_EQ(100u + length, counters.bytes);
    }
}

// The limit applies to the timestamp and message together, before escaping: 8 + 256 is exactly 264
// and passes, 8 + 257 is 265 and is refused without touching the counters.
TEST_F(LogRecordsTest, MessageLimits) {
    g_now_us = 1704067200500000ull;
    static uint8_t message[300];
    memset(message, 'm', sizeof message);
    {
        log_counters counters{};
        uint8_t record[LOG_RECORD_MAX_SIZE];
        // Neither the message nor this timestamp holds a 0x1B, so the record is the body plus four
        // framing bytes, 268 in all.
        EXPECT_EQ(256u + 8 + 4, make_log_record(console_out{}, message, 256, counters, record));
        EXPECT_EQ(1u, counters.entities);
    }
    std::string printed = capture_stdout([] {
        log_counters counters{};
        uint8_t record[LOG_RECORD_MAX_SIZE];
        EXPECT_EQ(0u, make_log_record(console_out{}, message, 257, counters, record));
        EXPECT_EQ(0u, counters.entities);
        EXPECT_EQ(0u, counters.bytes);
    });
    EXPECT_EQ("Dropped RIF log with timestamp message 265 bytes which is bigger than buffer 264 bytes\n", printed);
}

TEST_F(LogRecordsTest, EscapesDecideWhetherTheRecordFits) {
    static uint8_t message[256];
    memset(message, 0x1B, sizeof message);
    {
        // 256 escapes in the message, none in the timestamp: 524 bytes.
        g_now_us = 1704067200500000ull;
        log_counters counters{};
        uint8_t record[LOG_RECORD_MAX_SIZE];
        size_t length = make_log_record(console_out{}, message, sizeof message, counters, record);
        EXPECT_EQ(264u + 256 + 4, length);
        // The closing pair is not doubled, even right after a run of escaped bytes.
        EXPECT_EQ(0x1B, record[length - 2]);
        EXPECT_EQ(0xB0, record[length - 1]);
        EXPECT_EQ(1u, counters.entities);
    }
    // Six more escapes in the timestamp make 530 bytes: refused, not counted.
    g_now_us = 0x1B1B1B1Bull * 1000000ull + 0x1B1Bull;
    // The body is 264 bytes and passes the first limit; only the doubling makes it too long, so a
    // different message is printed. The seconds add four escapes and the microseconds two.
    std::string printed = capture_stdout([] {
        log_counters counters{};
        uint8_t record[LOG_RECORD_MAX_SIZE];
        EXPECT_EQ(0u, make_log_record(console_out{}, message, sizeof message, counters, record));
        EXPECT_EQ(0u, counters.entities);
        EXPECT_EQ(0u, counters.bytes);
    });
    EXPECT_EQ("Failed to serialize RIF log with timestamp message: 264 bytes\n", printed);
}

std::string g_hooked;
uint64_t g_hooked_arrival = 0;
// Stands in for a log hook: appends the raw message, keeps the arrival time and counts the call
// through the context, which must point to an int.
int collect(uint64_t arrival_us, const uint8_t* message, size_t length, void* context) {
    g_hooked.append(reinterpret_cast<const char*>(message), length);
    g_hooked_arrival = arrival_us;
    ++*static_cast<int*>(context);
    return 0;
}

TEST_F(LogRecordsTest, RifWriterCountsWithAndWithoutHook) {
    g_now_us = 1704067200500000ull;
    static rif_receiver rif;
    // Leaves the hook null, so the first write below takes the path without one.
    memset(&rif, 0, sizeof rif);
    const uint8_t message[] = {0x01, 0x1B, 0x02};
    rif_log_record_writer(rif, message, sizeof message);
    EXPECT_EQ(1u, rif.log_count);
    // The record length is counted, 16 bytes, not the 3 bytes of the message.
    EXPECT_EQ(16u, rif.log_bytes);

    int calls = 0;
    g_hooked.clear();
    rif.log_hook = collect;
    rif.log_context = &calls;
    rif_log_record_writer(rif, message, sizeof message);
    EXPECT_EQ(1, calls);
    // The hook gets the message as it came, with its single 1B, while the byte count still grows
    // by the escaped record.
    EXPECT_EQ("011B02", hex(g_hooked));
    EXPECT_EQ(1704067200500000ull, g_hooked_arrival);
    EXPECT_EQ(2u, rif.log_count);
    EXPECT_EQ(32u, rif.log_bytes);

    // One byte over the limit: the message is refused before the hook and the counters, so both
    // keep their values.
    static uint8_t long_message[257];
    (void)capture_stdout([] { rif_log_record_writer(rif, long_message, sizeof long_message); });
    EXPECT_EQ(1, calls);
    EXPECT_EQ(2u, rif.log_count);
}

TEST_F(LogRecordsTest, FileWriterWritesEachRecordAtOnce) {
    temp_dir dir;
    std::string path = dir.file("rif.cap");
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    // Zeroed, so the file is the only thing set before the writer is used; the test keeps
    // ownership and closes it.
    static port_object port{};
    port.rif_log_file = file;
    const uint8_t message[] = {0x01, 0x1B, 0x02};
    const std::string record = "1BAF8000926520A10700011B1B021BB0";
    EXPECT_EQ(0, log_file_writer(1704067200500000ull, message, sizeof message, &port));
    // Flushed: another reader sees it while the file is still open.
    EXPECT_EQ(record, hex(read_file_bytes(path)));
    // The second record follows the first directly, with nothing between them.
    EXPECT_EQ(0, log_file_writer(1704067200500000ull, message, sizeof message, &port));
    EXPECT_EQ(record + record, hex(read_file_bytes(path)));
    // A message no record holds writes nothing.
    static uint8_t long_message[257];
    // A refusal returns nonzero, and no partial record may be left in the file.
    EXPECT_NE(0, log_file_writer(0, long_message, sizeof long_message, &port));
    EXPECT_EQ(record + record, hex(read_file_bytes(path)));
    fclose(file);
}

TEST_F(LogRecordsTest, ShortWriteIsReported) {
    FILE* full = fopen("/dev/full", "wb");
    if (full == nullptr) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    // Without a buffer the write itself reaches the device and fails, so the error is seen before
    // any flush.
    setvbuf(full, nullptr, _IONBF, 0);
    static port_object target{};
    target.rif_log_file = full;
    // An empty message at the epoch: a record of 12 bytes.
    std::string printed = capture_stdout([] { (void)log_file_writer(0, nullptr, 0, &target); });
    EXPECT_EQ("Failed to save RIF log 12 bytes: writen=0, ferror=1\r\n", printed);
    fclose(full);

    // Buffered, the write succeeds and the failed flush drops the record:
    // reported the same way, nothing known to have reached the file.
    static port_object buffered{};
    // Left with its default buffer, so the 12 bytes are accepted at first and the device refuses
    // them only at the flush.
    buffered.rif_log_file = fopen("/dev/full", "wb");
    ASSERT_NE(nullptr, buffered.rif_log_file);
    const uint32_t failures = buffered.log_file_failures;
    // Static, like the ports, so that the lambda can use it without capturing it.
    static int returned;
    printed = capture_stdout([] { returned = log_file_writer(0, nullptr, 0, &buffered); });
    EXPECT_NE(0, returned);
    EXPECT_EQ("Failed to save RIF log 12 bytes: writen=0, ferror=1\r\n", printed);
    // One lost record raises the failure count by exactly one, though both the write and the flush
    // were tried.
    EXPECT_EQ(failures + 1, buffered.log_file_failures);
    fclose(buffered.rif_log_file);
}

}  // namespace
