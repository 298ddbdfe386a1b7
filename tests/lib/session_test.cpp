// libkestrum through its C interface against the chip simulator: sessions,
// two of them at once on two ports, argument checks and that nothing is
// written to the standard streams (parallel_sessions_test.cpp: many
// sessions and threads).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kestrum/kestrum.h"
#include "lib/lib_test_support.h"
#include "support/hex_image.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// The two chips have different identities and different values at the same leaf address, so a
// reply that reached the wrong session would show in the compared text.
const char FIRST_CHIP[] = R"({ "chips": [ { "name": "a", "identity": "C011510600000006",
    "leaves": [ { "address": "0x00000104", "value": "0A0B0C0D" } ] } ] })";
const char SECOND_CHIP[] = R"({ "chips": [ { "name": "b", "identity": "4012301000000000",
    "leaves": [ { "address": "0x00000104", "value": "01020304" } ] } ] })";

// Collects the text a session hands to its message callback.
void collect(const char* text, size_t length, void* user) {
    // The length decides how much is taken, so the text needs no terminator here.
    static_cast<std::string*>(user)->append(text, length);
}

kestrum_options options_into(std::string& messages) {
    // Zeroed fields stand for the defaults, such as the 500 ms timeout that the time-out test
    // below sees. The options keep only a pointer to the string, so it has to outlive the session.
    kestrum_options options{};
    options.on_message = collect;
    options.message_user = &messages;
    return options;
}

TEST(LibrarySession, TwoSessionsAtOnceOnTwoPorts) {
    sim_fixture first_sim(FIRST_CHIP);
    sim_fixture second_sim(SECOND_CHIP);
    ASSERT_TRUE(first_sim.ok) << first_sim.error;
    ASSERT_TRUE(second_sim.ok) << second_sim.error;
    std::string first_messages, second_messages;
    const kestrum_options first_options = options_into(first_messages);
    const kestrum_options second_options = options_into(second_messages);
    // Declared after the message strings and the simulators, the guards are destroyed before them,
    // so a session left open by a failed ASSERT still has its callback target.
    session_guard first, second;

    // The capture spans everything from the first open to the last close, so a stray print at any
    // point in between fails the test.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(kestrum_open(first_sim.port.c_str(), &first_options, &first.session), KESTRUM_OK);
    ASSERT_EQ(kestrum_open(second_sim.port.c_str(), &second_options, &second.session), KESTRUM_OK);
    // Interleaved requests each reach their own chip.
    for (int round = 0; round < 3; ++round) {
        kestrum_fw_identity a{}, b{};
        ASSERT_EQ(kestrum_identity(first.session, nullptr, &a), KESTRUM_OK);
        ASSERT_EQ(kestrum_identity(second.session, nullptr, &b), KESTRUM_OK);
        // The text has two spaces before the bracket because a chip without a side leaves that
        // place empty, while side_name spells it out as NONE.
        EXPECT_STREQ(a.text, "QP52 1.21.1  [C011510600000006]");
        EXPECT_STREQ(a.family_name, "QP52");
        EXPECT_STREQ(a.side_name, "NONE");
        EXPECT_STREQ(b.text, "QN41 1.35.0 TX [4012301000000000]");
        EXPECT_EQ(b.family, KESTRUM_FAMILY_QN41);
        EXPECT_EQ(b.side, KESTRUM_SIDE_TX);
        EXPECT_EQ(b.major, 1);
        EXPECT_EQ(b.minor, 35);
        EXPECT_EQ(b.result_code, 0);
    }
    uint8_t value[16];
    size_t length = 0;
    // Starting at -1 makes the later check for 0 prove that the call wrote the code.
    int32_t code = -1;
    ASSERT_EQ(kestrum_get(first.session, nullptr, 0x00000104, 4, nullptr, 0, value, sizeof value, &length, &code),
              KESTRUM_OK);
    EXPECT_EQ(hex_text(value, length), "0A0B0C0D");
    EXPECT_EQ(code, 0);
    // Only two bytes of the four-byte leaf are sent, and the get that follows asks for just those
    // two.
    const uint8_t data[] = {0xEE, 0xFF};
    ASSERT_EQ(kestrum_set(second.session, nullptr, 0x00000104, data, sizeof data, &code), KESTRUM_OK);
    ASSERT_EQ(kestrum_get(second.session, nullptr, 0x00000104, 2, nullptr, 0, value, sizeof value, &length, &code),
              KESTRUM_OK);
    EXPECT_EQ(hex_text(value, length), "EEFF");
    // The same address on the first chip is untouched by the set on the second. Asking for 2 of
    // the 4 bytes 0A0B0C0D gives the leading 0A0B.
    ASSERT_EQ(kestrum_get(first.session, nullptr, 0x00000104, 2, nullptr, 0, value, sizeof value, &length, &code),
              KESTRUM_OK);
    EXPECT_EQ(hex_text(value, length), "0A0B");
    EXPECT_EQ(kestrum_close(first.session), KESTRUM_OK);
    // The guard must not be left holding a closed session, for which a further close is a bad
    // argument.
    first.session = nullptr;
    EXPECT_EQ(kestrum_close(second.session), KESTRUM_OK);
    second.session = nullptr;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Each session's lines went to its own callback, as ZEQGET and ZEQSET print them.
    EXPECT_EQ(first_messages.substr(0, 48), "ZEQ code: 00000000 (OK)\nValue: C011510600000006\n");
    EXPECT_NE(first_messages.find("Value: 0A0B0C0D\n"), std::string::npos);
    // The other chip's identity must not turn up here, which would mean that the sessions share a
    // callback or mix their replies.
    EXPECT_EQ(first_messages.find("Value: 4012301000000000\n"), std::string::npos);
    EXPECT_NE(second_messages.find("Value: 4012301000000000\n"), std::string::npos);
    EXPECT_NE(second_messages.find("Value: EEFF\n"), std::string::npos);
}

TEST(LibrarySession, ZeqErrorsAndTimeOutsCarryTheirResultCode) {
    sim_fixture sim(FIRST_CHIP);
    ASSERT_TRUE(sim.ok) << sim.error;
    std::string messages;
    const kestrum_options options = options_into(messages);
    session_guard chip;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), &options, &chip.session), KESTRUM_OK);
    uint8_t value[8];
    // The 99 shows that a failed get sets the length to 0 instead of leaving the caller's value.
    size_t length = 99;
    int32_t code = 0;
    // The chip lists no leaf at this address, so it answers with an error of its own. That gives
    // KESTRUM_ERROR_ZEQ with the chip's code passed through, whereas the time-out below carries
    // the library's own -15.
    EXPECT_EQ(kestrum_get(chip.session, nullptr, 0x12345678, 4, nullptr, 0, value, sizeof value, &length, &code),
              KESTRUM_ERROR_ZEQ);
    EXPECT_EQ(code, 0x00010062);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(kestrum_result_name(code), "HostIf command not supported");
    EXPECT_STREQ(kestrum_result_text(code), "00010062 (HostIf command not supported)");

    const kestrum_dest nobody{.mac = {0x02, 0, 0, 0, 0, 0x01}, .tpg = {0, 0}, .subsystem_id = 0};
    // Clearing here limits the exact comparison below to the text of the timed-out call.
    messages.clear();
    EXPECT_EQ(kestrum_get(chip.session, &nobody, 0x00010300, 8, nullptr, 0, value, sizeof value, &length, &code),
              KESTRUM_ERROR_TIMEOUT);
    EXPECT_EQ(code, -15);
    EXPECT_EQ(messages,
              "Timeout reached while receiving RIF response (500 ms elapsed) \nZEQ code: FFFFFFF1 (Exchange error)\n");

    // A reply larger than the caller's buffer: the size needed, nothing copied.
    EXPECT_EQ(kestrum_get(chip.session, nullptr, 0x00010300, 8, nullptr, 0, value, 4, &length, &code),
              KESTRUM_ERROR_ARGUMENT);
    // The exchange itself succeeded, hence code 0; only the caller's 4 bytes were too few for the
    // 8 that arrived. The length tells the caller what size to come back with.
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(code, 0);
}

TEST(LibrarySession, AClosedSessionIsABadArgument) {
    sim_fixture sim(FIRST_CHIP);
    ASSERT_TRUE(sim.ok) << sim.error;
    kestrum_session* chip = nullptr;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &chip), KESTRUM_OK);
    ASSERT_EQ(kestrum_close(chip), KESTRUM_OK);
    kestrum_fw_identity identity{};
    EXPECT_EQ(kestrum_identity(chip, nullptr, &identity), KESTRUM_ERROR_ARGUMENT);
    // A second close of the same session is an error, unlike a close of null, which the argument
    // rows below expect to succeed.
    EXPECT_EQ(kestrum_close(chip), KESTRUM_ERROR_ARGUMENT);
}

// Keeps each log message's text; a stop after the first when `user` says so.
struct captured_logs {
    bool stop_at_first = false;
    std::vector<std::string> texts;
};

int keep_log(const kestrum_log_message* message, void* user) {
    auto& logs = *static_cast<captured_logs*>(user);
    // The text is built from pointer and length, so it does not rely on a terminator in the
    // message data.
    logs.texts.emplace_back(reinterpret_cast<const char*>(message->data), message->length);
    // A non-zero return ends the capture, which still counts as a success: kestrum_capture then
    // returns KESTRUM_OK.
    return logs.stop_at_first ? 1 : 0;
}

TEST(LibraryCapture, EndsOnTheCallbacksStopAndAfterTheDuration) {
    sim_fixture sim(R"({ "chips": [ { "identity": "C011510600000006" } ],
        "logs": { "messages": [ { "text": "boot ok" } ], "interval_ms": 50, "burst": 1 } })");
    ASSERT_TRUE(sim.ok) << sim.error;
    session_guard chip;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &chip.session), KESTRUM_OK);
    using clock = std::chrono::steady_clock;

    captured_logs first;
    first.stop_at_first = true;
    // The limit of 60 s lies far above the 30 s allowed below, so a capture that ignored the
    // callback's stop would fail on time. A max_messages of 0 sets no limit on the count.
    const kestrum_capture_limits long_wait{.duration_ms = 60000, .max_messages = 0};
    clock::time_point start = clock::now();
    EXPECT_EQ(kestrum_capture(chip.session, keep_log, &first, &long_wait), KESTRUM_OK);
    EXPECT_LT(clock::now() - start, std::chrono::seconds(30));
    // Exactly one text means that no further message was delivered after the stop.
    EXPECT_EQ(first.texts, std::vector<std::string>{"boot ok"});

    captured_logs all;
    // At one message every 50 ms, 600 ms have room for about 12. The check for at least 2 leaves a
    // wide margin for a slow machine.
    const kestrum_capture_limits short_wait{.duration_ms = 600, .max_messages = 0};
    start = clock::now();
    EXPECT_EQ(kestrum_capture(chip.session, keep_log, &all, &short_wait), KESTRUM_OK);
    // The duration is counted in whole ticks of the millisecond clock.
    EXPECT_GE(clock::now() - start, std::chrono::milliseconds(590));
    EXPECT_LT(clock::now() - start, std::chrono::seconds(30));
    EXPECT_GE(all.texts.size(), 2u);
    // Without a callback the messages are only counted against the limit.
    const kestrum_capture_limits two{.duration_ms = 60000, .max_messages = 2};
    // With 60 s allowed, the second message is what should end this capture, well before the
    // duration does.
    EXPECT_EQ(kestrum_capture(chip.session, nullptr, nullptr, &two), KESTRUM_OK);
    kestrum_fw_identity identity{};
    // After three captures the session must still answer an ordinary request.
    EXPECT_EQ(kestrum_identity(chip.session, nullptr, &identity), KESTRUM_OK);
}

TEST(LibrarySession, SessionsOfTwoThreadsAtOnce) {
    sim_fixture first_sim(FIRST_CHIP);
    sim_fixture second_sim(SECOND_CHIP);
    ASSERT_TRUE(first_sim.ok) << first_sim.error;
    ASSERT_TRUE(second_sim.ok) << second_sim.error;
    // Each thread counts into an int of its own that is read only after the join, so no atomic is
    // needed. An open that fails leaves the count at 0, which the check for 50 reports.
    auto reads = [](const std::string& port, const char* expected, int& good) {
        kestrum_session* session = nullptr;
        if (kestrum_open(port.c_str(), nullptr, &session) != KESTRUM_OK) {
            return;
        }
        for (int i = 0; i < 50; ++i) {
            kestrum_fw_identity identity{};
            // The text is compared only if the call succeeded, and each round adds 1 or 0.
            good += kestrum_identity(session, nullptr, &identity) == KESTRUM_OK && strcmp(identity.text, expected) == 0;
        }
        (void)kestrum_close(session);
    };
    int first_good = 0, second_good = 0;
    // std::thread copies its arguments, so the counter has to be wrapped in std::ref to reach the
    // variable here; the port string is copied.
    std::thread first(reads, first_sim.port, "QP52 1.21.1  [C011510600000006]", std::ref(first_good));
    std::thread second(reads, second_sim.port, "QN41 1.35.0 TX [4012301000000000]", std::ref(second_good));
    first.join();
    second.join();
    EXPECT_EQ(first_good, 50);
    EXPECT_EQ(second_good, 50);
}

// Opens a session on `word` with the defaults; a session that opens is
// closed again at once. The open's result.
int open_word(const char* word) {
    // It stays null when the open fails, and closing null is allowed, so the close below needs no
    // check of the status.
    kestrum_session* session = nullptr;
    const int status = kestrum_open(word, nullptr, &session);
    (void)kestrum_close(session);
    return status;
}

struct bad_call {
    const char* name;  // the row's test name
    // Free text for failure messages. It is separate from the name because GoogleTest takes no
    // spaces or punctuation in a test name.
    const char* what;
    // A plain function pointer, so the lambdas in the rows cannot capture; each declares what it
    // needs inside its own body.
    int (*call)();
    int expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's text instead of the raw
// bytes of the struct.
void PrintTo(const bad_call& row, std::ostream* out) {
    *out << row.what;
}

class LibraryArguments : public testing::TestWithParam<bad_call> {};

TEST_P(LibraryArguments, AreRefusedWithoutTouchingAPort) {
    EXPECT_EQ(GetParam().call(), GetParam().expected) << GetParam().what;
}

// Words that do not name a single port are refused as arguments, while u253 is a well-formed word
// that fails only when it is opened, hence KESTRUM_ERROR_NOT_OPEN. Closing null is the one row
// that expects KESTRUM_OK. The lambda at the end turns each row's name into the last part of its
// test name, so names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Rows, LibraryArguments,
    testing::Values(
        bad_call{"NoSessionOut", "no session out-parameter", [] { return kestrum_open("u100", nullptr, nullptr); },
                 KESTRUM_ERROR_ARGUMENT},
        bad_call{"NoPortWord", "no port word",
                 [] {
                     kestrum_session* s = nullptr;
                     return kestrum_open(nullptr, nullptr, &s);
                 },
                 KESTRUM_ERROR_ARGUMENT},
        bad_call{"PortWordNotParsed", "a port word that does not parse",
                 [] { return open_word("x12"); },
                 KESTRUM_ERROR_ARGUMENT},
        // A session is one port, read as the command line reads it: automatic
        // detection names none, and words the command line refuses open nothing.
        bad_call{"UartDetectionWord", "automatic detection on UART (ua)",
                 [] { return open_word("ua"); },
                 KESTRUM_ERROR_ARGUMENT},
        bad_call{"EthernetDetectionWord", "automatic detection on Ethernet (ea)",
                 [] { return open_word("ea"); },
                 KESTRUM_ERROR_ARGUMENT},
        bad_call{"LetterOnly", "a port letter without a number (u)",
                 [] { return open_word("u"); },
                 KESTRUM_ERROR_ARGUMENT},
        bad_call{"EmptyAdapterIndex", "an I2C port with an empty adapter index (i28-)",
                 [] { return open_word("i28-"); },
                 KESTRUM_ERROR_ARGUMENT},
        bad_call{"PortNotThere", "a port that is not there",
                 [] { return open_word("u253"); },
                 KESTRUM_ERROR_NOT_OPEN},
        bad_call{"NoSession", "no session", [] {
                     kestrum_fw_identity identity{};
                     return kestrum_identity(nullptr, nullptr, &identity);
                 },
                 KESTRUM_ERROR_ARGUMENT},
        bad_call{"CloseOfNoSession", "close of no session", [] { return kestrum_close(nullptr); }, KESTRUM_OK},
        bad_call{"PortsWithoutCount", "ports without a count", [] { return kestrum_ports(nullptr, 0, nullptr, nullptr, nullptr); },
                 KESTRUM_ERROR_ARGUMENT}),
    [](const testing::TestParamInfo<bad_call>& row) { return std::string(row.param.name); });

// BURN, VERIFY and LOAD check the image whole before the chip is asked
// anything, as the commands do: a file without its end-of-file record, whose
// blocks would otherwise be written up to its last one, writes nothing.
TEST(LibraryFlash, ADamagedImageIsRefusedBeforeAnythingIsSent) {
    sim_fixture sim(R"({ "chips": [ { "identity": "D020340000000001", "flash": {} } ] })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir dir;
    hex_image::writer w;
    // The header carries the leading four bytes of the chip's identity, so the refusal should come
    // from the missing end record and not from an image for another chip.
    w.data(0, hex_image::fw_header(0xD0203400, 0, hex_image::word_order::big));
    // The data runs from 0x40 for 2000 bytes, up to 0x810. The text is then written out as it is,
    // with no end-of-file record added.
    w.data(0x40, hex_image::repeat(0x5A, 2000));
    const std::string path = dir.file("fw.hex");
    write_file_bytes(path, w.text);
    std::string messages;
    const kestrum_options options = options_into(messages);
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), &options, &guard.session), KESTRUM_OK);
    // Taken after the open, so that traffic caused by opening the port is not counted against the
    // three calls.
    const size_t from = sim.transcript_size();
    EXPECT_EQ(kestrum_burn(guard.session, nullptr, 1, path.c_str(), nullptr), KESTRUM_ERROR_FAILED);
    EXPECT_EQ(kestrum_verify(guard.session, nullptr, 1, path.c_str(), nullptr), KESTRUM_ERROR_FAILED);
    EXPECT_EQ(kestrum_load(guard.session, nullptr, path.c_str(), nullptr), KESTRUM_ERROR_FAILED);
    const std::string line = "Image file '" + path + "' has no end-of-file record\n";
    // Each of the three calls gives the same single line, and nothing else such as progress text.
    EXPECT_EQ(messages, line + line + line);
    // Entries marked "in" are what the simulator received; one of them would mean that a request
    // went out before the image was checked.
    for (const transcript_entry& e : sim.transcript(from)) EXPECT_NE(e.dir, "in") << e.kind;
}

// A word the command line reads but no transport opens: the transport's
// line goes to the callback, nothing to the standard streams.
TEST(LibrarySession, ARefusedPortWordSaysSoToTheCallbackOnly) {
    std::string messages;
    const kestrum_options options = options_into(messages);
    kestrum_session* session = nullptr;
    testing::internal::CaptureStdout();
    // Unlike u253 in the rows above, this word already fails to parse, so the result is a bad
    // argument and not a port that could not be opened.
    EXPECT_EQ(kestrum_open("u300", &options, &session), KESTRUM_ERROR_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(messages, "Cannot parse port name 'u300'\n");
    EXPECT_EQ(session, nullptr);
}

TEST(LibraryTexts, NamesAndVersion) {
    EXPECT_STREQ(kestrum_version(), KESTRUM_VERSION_TEXT);
    EXPECT_STREQ(kestrum_result_name(0), "OK");
    // The code is shown as 32-bit two's complement: 0x100000000 - 16 = 0xFFFFFFF0.
    EXPECT_STREQ(kestrum_result_text(-16), "FFFFFFF0 (Response parse error)");
    EXPECT_STREQ(kestrum_error_name(KESTRUM_ERROR_SESSIONS), "KESTRUM_ERROR_SESSIONS");
    EXPECT_STREQ(kestrum_error_name(KESTRUM_ERROR_CANCELLED), "KESTRUM_ERROR_CANCELLED");
    // An unknown code gets a fixed text, so the result can go straight into a message.
    EXPECT_STREQ(kestrum_error_name(-99), "unknown error");
}

TEST(LibraryPorts, ListsTheSimulatorsPort) {
    sim_fixture sim(FIRST_CHIP);
    ASSERT_TRUE(sim.ok) << sim.error;
    // Static storage keeps the full-size table off the stack.
    static kestrum_port rows[KESTRUM_MAX_LISTED_PORTS];
    size_t count = 0;
    testing::internal::CaptureStdout();
    const int listed = kestrum_ports(rows, KESTRUM_MAX_LISTED_PORTS, &count, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A listing that reports a failure is accepted too, because the rows it did fill are still
    // examined below and must include the simulator's port.
    ASSERT_TRUE(listed == KESTRUM_OK || listed == KESTRUM_ERROR_FAILED);
    bool found = false;
    // Both bounds are needed: the count is of ports found and can exceed the rows given, as the
    // call without rows at the end shows.
    for (size_t i = 0; i < count && i < KESTRUM_MAX_LISTED_PORTS; ++i) {
        if (sim.port == rows[i].word) {
            found = true;
            EXPECT_EQ(rows[i].transport, KESTRUM_TRANSPORT_UART);
            EXPECT_EQ(sim.device, rows[i].description);
            EXPECT_EQ(rows[i].has_mac, 0);
        }
    }
    EXPECT_TRUE(found) << sim.port;
    // A count without room for rows (other tests' simulators may come and go meanwhile).
    size_t only_count = 0;
    (void)kestrum_ports(nullptr, 0, &only_count, nullptr, nullptr);
    // At least the simulator of this test is still running, so the count cannot be 0 whatever
    // other ports come and go.
    EXPECT_GE(only_count, 1u);
}

}  // namespace
