/*
 * Feeds byte streams to the RIF parser and checks the messages, printed text and end state that
 * come out, then checks how outgoing requests are framed. The parser tests go through parse(),
 * which clears one global receiver, sets its start state, hook and port, passes the stream in byte
 * by byte and gathers the results in a parse_outcome. Log messages reach the hook while bytes are
 * being fed, but a response is read from the receiver after the last byte. The fixture supplies a
 * fixed clock and forgets the port after each test.
 */
#include "transport/rif_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "transport/uart.h"
#include "support/transport_test_support.h"

namespace {

// What the parser made of a byte stream.
struct parse_outcome {
    std::string printed;
    std::string response;  // last response delivered, empty when none
    bool response_ready = false;
    std::vector<std::string> records;  // log messages handed to the hook
    std::vector<uint64_t> arrivals;    // and their arrival times
    uint32_t log_count = 0;
    uint32_t final_state = 0;
};

int collect_message(uint64_t arrival_us, const uint8_t* message, size_t length, void* context) {
    parse_outcome& outcome = *static_cast<parse_outcome*>(context);
    // Built from pointer and length, since a message is raw bytes and may hold 00.
    outcome.records.emplace_back(reinterpret_cast<const char*>(message), length);
    outcome.arrivals.push_back(arrival_us);
    return 0;
}

// Keeps its contents after parse() returns, so a test can still read log_bytes or payload_len of
// the last stream; the next parse() wipes them.
rif_receiver g_rif;
port_object* g_owner = nullptr;  // the port the receiver of the next parse belongs to

parse_outcome parse(const std::string& stream, uint32_t start_state = RIF_STATE_IDLE) {
    memset(&g_rif, 0, sizeof g_rif);
    uart_reset_receiver(g_rif);
    // Set after the reset, so the first byte meets the caller's state, even a number that is no
    // known state.
    g_rif.state = start_state;
    parse_outcome outcome;
    g_rif.log_hook = collect_message;
    g_rif.owner = g_owner;
    // This points at a local of the current call, so bytes may be fed only before parse() returns.
    g_rif.log_context = &outcome;
    stdout_capture out;
    for (unsigned char byte : stream) {
        rif_parse_byte(g_rif, byte);
    }
    outcome.printed = out.text();
    outcome.response_ready = g_rif.response_ready != 0;
    if (outcome.response_ready) {
        outcome.response.assign(reinterpret_cast<const char*>(g_rif.response), g_rif.response_len);
    }
    outcome.log_count = g_rif.log_count;
    outcome.final_state = g_rif.state;
    return outcome;
}

uint64_t fixed_timestamp() { return 1704067200500000ull; }  // 2024-01-01 00:00:00.500000 UTC

struct stream_case {
    const char* what;
    std::string stream;
    const char* response_hex;  // null: no response delivered
    size_t log_records;
    const char* printed;
    uint32_t final_state;
};

class RifParserTest : public testing::Test {
protected:
    void SetUp() override {
        reset_transport_state();
        set_clock_hooks({.tick_count = nullptr, .timestamp_us = fixed_timestamp});
    }
    void TearDown() override {
        // Without this, a port with debug on would stay the owner in later tests, and their
        // printed text would no longer match.
        g_owner = nullptr;
        reset_transport_state();
    }
};

TEST_F(RifParserTest, StreamsGiveTheirMessages) {
    // In these streams 1B A1 starts a log message, 1B A2 a response, 1B B0 ends either, and 1B 1B
    // inside a message is one data byte 1B. In the first case 55 is skipped, 1B A2 starts, 01 is
    // data, 1B 1B gives 1B, 02 is data and 1B B0 ends, so 011B02 is delivered.
    const stream_case cases[] = {
        {"response with an escaped byte after noise", bytes({0x55, 0x1B, 0xA2, 0x01, 0x1B, 0x1B, 0x02, 0x1B, 0xB0}),
         "011B02", 0, "", RIF_STATE_IDLE},
        {"empty response", bytes({0x1B, 0xA2, 0x1B, 0xB0}), "", 0, "", RIF_STATE_IDLE},
        {"log message", bytes({0x1B, 0xA1, 0x41, 0x42, 0x1B, 0xB0}), nullptr, 1, "", RIF_STATE_IDLE},
        {"log then response", bytes({0x1B, 0xA1, 0x41, 0x1B, 0xB0, 0x1B, 0xA2, 0x07, 0x1B, 0xB0}), "07", 1, "",
         RIF_STATE_IDLE},
        {"escape with an unknown byte at the start is ignored", bytes({0x1B, 0x41, 0x1B, 0xA2, 0x09, 0x1B, 0xB0}),
         "09", 0, "", RIF_STATE_IDLE},
        // A stray escape before a message does not hide the message.
        {"escape twice at the start", bytes({0x1B, 0x1B, 0xA2, 0x0A, 0x1B, 0xB0}), "0A", 0, "", RIF_STATE_IDLE},
        {"escapes three times at the start", bytes({0x1B, 0x1B, 0x1B, 0xA1, 0x41, 0x1B, 0xB0}), nullptr, 1, "",
         RIF_STATE_IDLE},
        {"escapes twice, then an unknown byte", bytes({0x1B, 0x1B, 0x41, 0xA2, 0x0B, 0x1B, 0xB0}), nullptr, 0, "",
         RIF_STATE_IDLE},
        {"bytes outside messages are ignored", bytes({0x00, 0xA2, 0xB0, 0xFF}), nullptr, 0, "", RIF_STATE_IDLE},
        {"unknown sequence inside, next byte still follows the escape",
         bytes({0x1B, 0xA2, 0x01, 0x1B, 0x41, 0xB0}), "01", 0,
         "Unknown byte sequence inside RIF message: 0x1B 0x41 \n", RIF_STATE_IDLE},
        // After 1B 00 the parser stays behind an escape: 7F is unknown too, and
        // the following 1B is an escaped data byte, so B0 is data.
        {"unknown sequences keep the escape state", bytes({0x1B, 0xA2, 0x1B, 0x00, 0x7F, 0x1B, 0xB0}), nullptr, 0,
         "Unknown byte sequence inside RIF message: 0x1B 0x00 \n"
         "Unknown byte sequence inside RIF message: 0x1B 0x7F \n",
         RIF_STATE_IN_MESSAGE},
        {"new message inside a message drops the first silently",
         bytes({0x1B, 0xA1, 0x11, 0x22, 0x1B, 0xA2, 0x33, 0x1B, 0xB0}), "33", 0, "", RIF_STATE_IDLE},
        {"unfinished message delivers nothing", bytes({0x1B, 0xA2, 0x01, 0x02}), nullptr, 0, "",
         RIF_STATE_IN_MESSAGE},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.what);
        parse_outcome outcome = parse(c.stream);
        EXPECT_EQ(c.printed, outcome.printed);
        // Null and "" are different expectations: an empty response still sets response_ready,
        // while null means that nothing was delivered.
        EXPECT_EQ(c.response_hex != nullptr, outcome.response_ready);
        if (c.response_hex != nullptr) {
            EXPECT_EQ(c.response_hex, hex(outcome.response));
        }
        EXPECT_EQ(c.log_records, outcome.records.size());
        // The receiver's own count has to agree with the number of hook calls.
        EXPECT_EQ(c.log_records, outcome.log_count);
        EXPECT_EQ(c.final_state, outcome.final_state);
    }
}

TEST_F(RifParserTest, LogMessageReachesTheHookUnescapedWithItsArrival) {
    parse_outcome outcome = parse(bytes({0x1B, 0xA1, 0x01, 0x1B, 0x1B, 0x02, 0x1B, 0xB0}));
    ASSERT_EQ(1u, outcome.records.size());
    EXPECT_EQ("011B02", hex(outcome.records[0]));
    EXPECT_EQ(fixed_timestamp(), outcome.arrivals[0]);
    // Counted as the record a capture file would grow by.
    EXPECT_EQ(16u, g_rif.log_bytes);
}

TEST_F(RifParserTest, UnknownStateIsReported) {
    // The state is checked for each byte and left as it is, so two bytes give two lines and the
    // state is still 7.
    parse_outcome outcome = parse(bytes({0x1B, 0x00}), 7);
    EXPECT_EQ("Unknown RIF parser state \nUnknown RIF parser state \n", outcome.printed);
    EXPECT_EQ(7u, outcome.final_state);
}

// Builds the expected overflow text, which must match the parser's output byte for byte. The
// dropped part is the 4096 bytes already stored; the byte that did not fit is neither counted nor
// shown.
std::string capacity_message(const std::string& dropped) {
    return "Capacity of RIF payload buffer (4096 bytes) was exhaused because RIF packet was too long or damaged. "
           "The following part of RIF payload (" +
           std::to_string(dropped.size()) + " bytes) was dropped: " + hex(dropped) + "\n";
}

TEST_F(RifParserTest, PayloadOverflowDropsTheMessage) {
    std::string full(4096, '\x5A');
    // Different first and last bytes make a shifted or shortened payload visible. None of the
    // three values is 1B, so 4096 stream bytes are exactly 4096 payload bytes.
    full[0] = '\x01';
    full[4095] = '\x02';
    struct overflow_case {
        const char* what;
        std::string stream;
        // The word "full" stands for the whole 4096-byte payload and is replaced by its hex below;
        // null means no response.
        const char* response_hex;
    };
    const overflow_case cases[] = {
        // 4096 bytes fit exactly.
        {"full payload", bytes({0x1B, 0xA2}) + full + bytes({0x1B, 0xB0}), "full"},
        // The 4097th byte drops the message; its end pair is then outside a message.
        {"one byte too many", bytes({0x1B, 0xA2}) + full + bytes({0x33, 0x1B, 0xB0}), nullptr},
        // The next escape starts afresh.
        {"next message after an overflow", bytes({0x1B, 0xA2}) + full + bytes({0x33, 0x44, 0x1B, 0xA2, 0x07, 0x1B, 0xB0}),
         "07"},
        // An escaped 1B as the 4097th byte leaves the parser idle too: the rest
        // of the damaged message is not delivered as a message of its own.
        {"escaped byte too many", bytes({0x1B, 0xA2}) + full + bytes({0x1B, 0x1B, 0x44, 0x1B, 0xB0}), nullptr},
    };
    for (const overflow_case& c : cases) {
        SCOPED_TRACE(c.what);
        parse_outcome outcome = parse(c.stream);
        // The case is recognised by its name, so renaming "full payload" or adding another case
        // without an overflow means changing this line.
        bool overflowed = std::string(c.what) != "full payload";
        EXPECT_EQ(overflowed ? capacity_message(full) : "", outcome.printed);
        EXPECT_EQ(c.response_hex != nullptr, outcome.response_ready);
        if (c.response_hex != nullptr) {
            EXPECT_EQ(std::string(c.response_hex) == "full" ? hex(full) : c.response_hex, hex(outcome.response));
        }
        EXPECT_EQ(RIF_STATE_IDLE, outcome.final_state);
        EXPECT_LE(g_rif.payload_len, RIF_PAYLOAD_SIZE);
    }
}

TEST_F(RifParserTest, LogOverflowIsNotRecorded) {
    // The 4097th x drops the message, and the 903 after it are skipped as bytes outside a message.
    // That is why the report is printed once and not again for the rest.
    parse_outcome outcome = parse(bytes({0x1B, 0xA1}) + std::string(5000, 'x') + bytes({0x1B, 0xB0}));
    EXPECT_EQ(0u, outcome.records.size());
    EXPECT_EQ(capacity_message(std::string(4096, 'x')), outcome.printed);
}

TEST_F(RifParserTest, DebugPrintsResponsesAndLogs) {
    // The receiver prints under its port's /debug.
    static port_object port{};
    port.flags.debug = true;
    // TearDown clears this pointer only after the test body has ended, so the port is static to be
    // still there.
    g_owner = &port;
    // Pairs are taken from the left: in 1B 1B 1B B0 the first two are a data byte and the last two
    // end the message. The printed hex is therefore the unescaped 41 1B.
    parse_outcome outcome = parse(bytes({0x1B, 0xA1, 0x41, 0x1B, 0x1B, 0x1B, 0xB0, 0x1B, 0xA2, 0x0A, 0xFF, 0x1B, 0xB0}));
    EXPECT_EQ("RIF Log : 411B\nResponse: 0AFF\n", outcome.printed);
}

TEST_F(RifParserTest, LongLogMessageIsDroppedByTheRecordWriter) {
    // The 257 bytes and an 8-byte timestamp make 265, one over the 264 of the buffer. Such a
    // message is not counted in log_count either.
    parse_outcome outcome = parse(bytes({0x1B, 0xA1}) + std::string(257, 'm') + bytes({0x1B, 0xB0}));
    EXPECT_EQ(0u, outcome.records.size());
    EXPECT_EQ(0u, outcome.log_count);
    EXPECT_EQ("Dropped RIF log with timestamp message 265 bytes which is bigger than buffer 264 bytes\n",
              outcome.printed);
}

TEST(RifFrame, RequestIsEscapedAndFramed) {
    const uint8_t request[10] = {0x00, 0x1B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x1B, 0x08, 0x09};
    uint8_t out[RIF_RAW_SIZE];
    size_t length = 0;
    ASSERT_TRUE(rif_build_request_frame(request, sizeof request, out, RIF_RAW_LIMIT, length));
    // Two start bytes, ten request bytes, two more for the doubled 1Bs, two end bytes and three
    // zero bytes make 19.
    EXPECT_EQ(19u, length);
    EXPECT_EQ("1BA2001B1B020304050" "61B1B08091BB0000000",
              hex(std::string(reinterpret_cast<const char*>(out), length)));
}

TEST(RifFrame, FrameOverTheLimitIsRefused) {
    static uint8_t request[4100];
    // Each 1B is doubled, and the frame adds 7 bytes: start pair, end pair and three zeros. So
    // 4100 bytes need 8200 + 7, and one byte less saves two.
    memset(request, 0x1B, sizeof request);
    static uint8_t out[RIF_RAW_SIZE];
    // Starts at a value other than 0, so the check below shows that a refusal sets the length
    // itself.
    size_t length = 99;
    // 4100 escaped bytes need 8207 bytes.
    EXPECT_FALSE(rif_build_request_frame(request, sizeof request, out, RIF_RAW_LIMIT, length));
    EXPECT_EQ(0u, length);
    // 4099 of them make exactly 8205.
    EXPECT_TRUE(rif_build_request_frame(request, 4099, out, RIF_RAW_LIMIT, length));
    EXPECT_EQ(8205u, length);
}

}  // namespace
