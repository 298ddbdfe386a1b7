/*
 * Drives a serial slot through its operations while the master side of a pseudo-terminal plays the
 * device. The fixture links a port name to the terminal, and the tests open it as slot 0. An
 * exchange blocks until a response or a timeout, so a test that wants a reply starts a helper
 * thread that waits for the request and then sends framed messages back. Results are judged by
 * status, reply bytes, printed text and the receiver's counters. The transport state is shared by
 * the whole process, so each test resets it at both ends.
 */
#include "commands/tool_ports.h"
#include "transport/uart.h"

#include "transport/capture_wait.h"
#include "transport/rif_parser.h"

#include <sys/file.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "support/process_runner.h"
#include "support/transport_test_support.h"

namespace {

// Ends a request on the wire. The helper threads wait for this mark, which is three zero bytes
// longer than the 1B B0 that closes the messages they send.
const std::string FRAME_END = bytes({0x1B, 0xB0, 0x00, 0x00, 0x00});

// Frames a message as the device would: 1B and the kind, the payload with each 1B doubled, then 1B
// B0. Kind A2 with payload 01 1B 02 gives 1B A2 01 1B 1B 02 1B B0.
std::string rif_message(int kind, const std::string& payload) {
    std::string out = bytes({0x1B, kind});
    for (char c : payload) {
        out.push_back(c);
        if (c == '\x1B') {
            out.push_back(c);
        }
    }
    return out + bytes({0x1B, 0xB0});
}

std::string response(const std::string& payload) { return rif_message(0xA2, payload); }
std::string log_message(const std::string& payload) { return rif_message(0xA1, payload); }

// A request with escape bytes in it, and how it looks on the wire.
const std::string REQUEST = bytes({0x00, 0x1B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x1B, 0x08, 0x09});
// The two escape bytes are doubled, so 10 request bytes become 12; with 2 opening bytes and 5
// closing ones the frame is 19 bytes long.
const std::string REQUEST_ON_WIRE =
    bytes({0x1B, 0xA2, 0x00, 0x1B, 0x1B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x1B, 0x1B, 0x08, 0x09}) + FRAME_END;

struct exchange_result {
    int status = -1;
    std::string reply;
    // Starts at a value no test expects, so that a failed exchange has to set the length to 0
    // itself to pass.
    uint64_t reply_length = 99;
    std::string printed;
    uint32_t elapsed_ms = 0;
};

class UartExchangeTest : public testing::Test {
protected:
    temp_dir dir;
    pty_device device;
    std::string port_dir;

    void SetUp() override {
        reset_transport_state();
        ASSERT_TRUE(device.ok());
        port_dir = make_port_directory(dir.path);
        ASSERT_EQ(0, symlink(device.terminal_path.c_str(), (port_dir + "/com100").c_str()));
        // Kept as members, like the port directory, so that the pointers handed over below stay
        // valid until the test ends.
        roots_dev = dir.file("dev");
        roots_sys = dir.file("sys");
        set_serial_roots({roots_dev.c_str(), roots_sys.c_str(), port_dir.c_str()});
    }
    void TearDown() override { reset_transport_state(); }

    // Opens slot 0 and checks that a successful open prints nothing. A failed ASSERT here leaves
    // only this helper; the calling test runs on.
    void open_port(uint32_t bitrate = 0) {
        stdout_capture out;
        ASSERT_EQ(0, init_transport("u100", bitrate));
        ASSERT_EQ("", out.text());
    }

    // Runs one exchange on slot 0 and records its status, printed text and duration. ASSERT cannot
    // be used in a function that returns a value, so a missing slot is reported and the default
    // result returned.
    exchange_result exchange(const std::string& request = REQUEST) {
        exchange_result result;
        port_object* slot = get_transport(0);
        EXPECT_NE(nullptr, slot);
        if (slot == nullptr) {
            return result;
        }
        // Static, so it still holds the bytes of an earlier exchange; the reply is therefore
        // copied out only when the status is 0.
        static uint8_t reply[TRANSPORT_REPLY_CAPACITY];
        stdout_capture out;
        uint32_t start = ex_get_tick_count();
        {
            // The slot's lock is held for the length of the exchange and released before the time
            // is taken.
            std::lock_guard<slot_mutex> hold(*slot->lock);
            result.status = slot->ops->exchange(*slot, reinterpret_cast<const uint8_t*>(request.data()),
                                                static_cast<uint32_t>(request.size()), reply, sizeof reply,
                                                result.reply_length);
        }
        result.elapsed_ms = ex_get_tick_count() - start;
        result.printed = out.text();
        if (result.status == 0) {
            result.reply.assign(reinterpret_cast<const char*>(reply), result.reply_length);
        }
        return result;
    }

private:
    std::string roots_dev, roots_sys;
};

TEST_F(UartExchangeTest, RequestGoesOutFramedAndTheResponseComesBack) {
    open_port();
    std::string seen;
    std::thread chip([&] {
        // Answers only once the whole request is in. A response sent earlier could be taken as a
        // leftover and discarded before the request goes out.
        seen = device.receive_until(FRAME_END, 5000);
        // The leading 0x55 lies outside any message and must be skipped without harming the
        // response behind it.
        device.send(bytes({0x55}) + response(bytes({0x01, 0x1B, 0x02})));
    });
    exchange_result result = exchange();
    // The thread writes `seen`, so it has to be joined before the string is read.
    chip.join();
    EXPECT_EQ(hex(REQUEST_ON_WIRE), hex(seen));
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("011B02", hex(result.reply));
    EXPECT_EQ(3u, result.reply_length);
    EXPECT_EQ("", result.printed);
}

TEST_F(UartExchangeTest, LogMessagesBeforeAndDuringTheWaitGoToTheLogFile) {
    open_port();
    std::string path = dir.file("rif.cap");
    const transport_options request{
        .debug = false, .dry_run = false, .rif_log_file = path.c_str(), .interrupt_pin = -1};
    FILE* file = nullptr;
    ASSERT_EQ(0, apply_transport_options(request, file));
    ASSERT_NE(nullptr, file);

    uint64_t before_us = ex_get_timestamp_us();
    // Sent while no exchange is running, so it waits on the line until the next receive picks it
    // up.
    device.send(log_message("early"));
    usleep(50000);
    std::thread chip([&] {
        (void)device.receive_until(FRAME_END, 5000);
        device.send(log_message(bytes({'a', 0x1B, 'b'})));
        usleep(100000);
        // The response in two pieces with a log message between them.
        std::string whole = response("reply");
        device.send(whole.substr(0, 4));
        usleep(50000);
        device.send(whole.substr(4));
        usleep(100000);
        device.send(log_message("late"));
    });
    exchange_result result = exchange();
    chip.join();
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("reply", result.reply);
    EXPECT_EQ("", result.printed);
    port_object* slot = get_transport(0);
    EXPECT_EQ(2u, uart_receiver(*slot).log_count);  // "late" waits on the line
    // The late one arrives with the next receive.
    usleep(200000);
    // Receives without sending a request, which is enough to bring in the message left on the
    // line.
    ASSERT_EQ(0, rif_receive_pending(*slot));
    EXPECT_EQ(3u, uart_receiver(*slot).log_count);
    uint64_t after_us = ex_get_timestamp_us();
    EXPECT_EQ(0, deinit_transport());

    // Three records, each with its timestamp inside the run.
    std::string cap = read_file_bytes(path);
    // The messages are listed in their escaped form. The literal is split because 'b' is a hex
    // digit and would otherwise be read as part of the \x1B escape.
    const std::string messages[] = {"early", std::string("a\x1B\x1B" "b"), "late"};
    size_t at = 0;
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        ASSERT_LE(at + 2, cap.size());
        EXPECT_EQ(bytes({0x1B, 0xAF}), cap.substr(at, 2));
        // No timestamp byte is 1B in this run unless escaped: decode it.
        std::string body;
        size_t i = at + 2;
        // Copies up to the closing 1B B0. Any other 1B is the first of a pair: it is kept and its
        // double skipped, so 61 1B 1B 62 becomes 61 1B 62.
        for (; i + 1 < cap.size() && !(cap[i] == '\x1B' && cap[i + 1] == '\xB0'); ++i) {
            body.push_back(cap[i]);
            if (cap[i] == '\x1B') {
                ++i;
            }
        }
        ASSERT_GE(body.size(), 8u);
        uint64_t seconds = 0, micros = 0;
        // The record body starts with two little-endian 32-bit numbers, seconds in bytes 0 to 3
        // and microseconds in 4 to 7, so the loop runs from the high byte down. The cast keeps
        // bytes above 7F from turning negative.
        for (int b = 3; b >= 0; --b) {
            seconds = seconds * 256 + static_cast<unsigned char>(body[b]);
            micros = micros * 256 + static_cast<unsigned char>(body[4 + b]);
        }
        uint64_t stamp = seconds * 1000000 + micros;
        EXPECT_GE(stamp, before_us);
        EXPECT_LE(stamp, after_us);
        std::string unescaped_message;
        // Undoubles the expected text in the same way, so both sides are compared in plain form.
        for (size_t k = 0; k < message.size(); ++k) {
            unescaped_message.push_back(message[k]);
            if (message[k] == '\x1B') {
                ++k;
            }
        }
        EXPECT_EQ(hex(unescaped_message), hex(body.substr(8)));
        // `i` stands on the 1B of the closing mark; two further is the start of the next record.
        at = i + 2;
    }
    // Nothing may follow the third record.
    EXPECT_EQ(cap.size(), at);
}

TEST_F(UartExchangeTest, NoReplyTimesOutAfterTheSlotsTimeout) {
    open_port();
    exchange_result result = exchange();
    EXPECT_EQ(2, result.status);
    EXPECT_EQ(0u, result.reply_length);
    EXPECT_EQ("Timeout reached while receiving RIF response (500 ms elapsed) \n", result.printed);
    EXPECT_GE(result.elapsed_ms, 490u);
    EXPECT_LT(result.elapsed_ms, 3000u);

    // The timeout is read from the slot at each exchange, so a change on an open port takes effect
    // at once, both in the wait and in the printed figure.
    get_transport(0)->timeout_ms = 100;
    result = exchange();
    EXPECT_EQ("Timeout reached while receiving RIF response (100 ms elapsed) \n", result.printed);
    EXPECT_GE(result.elapsed_ms, 95u);
}

TEST_F(UartExchangeTest, TimeOutIsWaitedOutWithoutSpinning) {
    open_port();
    rusage before{}, after{};
    // Counts the processor time of the whole process, threads included; no helper thread runs here
    // that could add to it.
    getrusage(RUSAGE_SELF, &before);
    exchange_result result = exchange();
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(2, result.status);
    // User and system time together in milliseconds: seconds times 1000 plus microseconds divided
    // by 1000.
    double cpu_ms = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000.0 +
                    (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1000.0 +
                    (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000.0 +
                    (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1000.0;
    EXPECT_LT(cpu_ms, 125.0);  // a spinning wait uses about all of the 500 ms
}

TEST_F(UartExchangeTest, LateResponseIsReportedByTheNextExchange) {
    open_port();
    get_transport(0)->timeout_ms = 200;
    exchange_result first = exchange();
    EXPECT_EQ(2, first.status);
    // The first exchange has already given up, so this response belongs to no request.
    device.send(response(bytes({0xDE, 0xAD})));
    usleep(300000);  // the late bytes reach the port side before the next exchange
    (void)device.receive_until(FRAME_END, 1000);
    // The first request was read off just above, so this thread's wait ends at the second one.
    // Otherwise it would answer at once, and 42 could be discarded along with DEAD.
    std::thread chip([&] {
        (void)device.receive_until(FRAME_END, 5000);
        device.send(response(bytes({0x42})));
    });
    exchange_result second = exchange();
    chip.join();
    EXPECT_EQ(0, second.status);
    EXPECT_EQ("42", hex(second.reply));
    EXPECT_EQ("Warning! Unexpected response has been received and discarded:DEAD\n", second.printed);
}

TEST_F(UartExchangeTest, DebugPrintsTheResponseAndItsTime) {
    open_port();
    set_transport_flags(true, false);
    std::thread chip([&] {
        (void)device.receive_until(FRAME_END, 5000);
        device.send(log_message("L") + response(bytes({0x0A, 0x0B})));
    });
    exchange_result result = exchange();
    chip.join();
    EXPECT_EQ(0, result.status);
    // The match covers the whole output, so an extra line fails the test; only the number of
    // milliseconds may vary. 4C is the letter L of the log message.
    EXPECT_TRUE(std::regex_match(result.printed,
                                 std::regex("RIF Log : 4C\nResponse: 0A0B\nResponse receiving time \\[ms\\]: [0-9]+ \n")))
        << result.printed;
}

// Bytes that complete two responses in one read: the first is the reply, the
// second is dropped (shown with /debug), log messages around them are handed
// on, and the next exchange has nothing left over to warn about.
TEST_F(UartExchangeTest, SecondResponseInOneReadIsDropped) {
    const std::string burst =
        response(bytes({0x0A})) + log_message("L") + response(bytes({0x0B, 0x1B})) + log_message("M");
    struct debug_case {
        bool debug;
        const char* printed;
    } cases[] = {
        {false, ""},
        {true,
         "Response: 0A\nResponse receiving time \\[ms\\]: [0-9]+ \nRIF Log : 4C\nResponse: 0B1B\n"
         "Warning! Unexpected response has been received and discarded:0B1B\nRIF Log : 4D\n"},
    };
    for (const debug_case& c : cases) {
        SCOPED_TRACE(c.debug ? "with /debug" : "without /debug");
        // Opened and released once per case, so that the log count below starts afresh.
        open_port();
        set_transport_flags(c.debug, false);
        std::thread chip([&] {
            (void)device.receive_until(FRAME_END, 5000);
            device.send(burst);  // one write: the port holds all of it at once
        });
        exchange_result first = exchange();
        chip.join();
        EXPECT_EQ(0, first.status);
        EXPECT_EQ("0A", hex(first.reply));
        EXPECT_TRUE(std::regex_match(first.printed, std::regex(c.printed))) << first.printed;
        // Both log messages count, including the one behind the dropped response: parsing goes on
        // to the end of the read.
        EXPECT_EQ(2u, uart_receiver(*get_transport(0)).log_count);

        // Debug output goes off, so that anything the second exchange prints would be a leftover
        // warning.
        set_transport_flags(false, false);
        std::thread again([&] {
            (void)device.receive_until(FRAME_END, 5000);
            device.send(response(bytes({0x0C})));
        });
        exchange_result second = exchange();
        again.join();
        EXPECT_EQ(0, second.status);
        EXPECT_EQ("0C", hex(second.reply));
        EXPECT_EQ("", second.printed);
        EXPECT_EQ(0, deinit_transport());
    }
}

// A stray escape before a response does not hide it.
TEST_F(UartExchangeTest, StrayEscapeBeforeTheResponse) {
    open_port();
    std::thread chip([&] {
        (void)device.receive_until(FRAME_END, 5000);
        // With the response behind it the line carries 1B 1B A2 0D 1B B0, which begins like a
        // doubled escape. The pause makes it likely that the stray byte arrives in a read of its
        // own.
        device.send(bytes({0x1B}));
        usleep(20000);
        device.send(response(bytes({0x0D})));
    });
    exchange_result result = exchange();
    chip.join();
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("0D", hex(result.reply));
}

TEST_F(UartExchangeTest, DryRunSendsNothingAndTimesOut) {
    open_port();
    // Set after the open, so the port is a real one and the silence on the master side comes from
    // the dry run alone.
    set_transport_flags(false, true);
    device.send(response(bytes({0x01})));  // not read either
    exchange_result result = exchange();
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("Timeout reached while receiving RIF response (500 ms elapsed) \n", result.printed);
    EXPECT_GE(result.elapsed_ms, 490u);
    // Waits 200 ms for a request and gets nothing, not even part of one.
    EXPECT_EQ("", device.receive_until(FRAME_END, 200));

    // A long frame in a dry run names the dump limit.
    result = exchange(std::string(2100, 'x'));
    EXPECT_EQ("Output string buffer has invalid length\n"
              "Timeout reached while receiving RIF response (500 ms elapsed) \n",
              result.printed);
}

TEST_F(UartExchangeTest, OversizedRequestFailsSilently) {
    open_port();
    // Each byte is an escape, so the payload would double to 8200 bytes. The exchange gives up
    // without the timeout line.
    exchange_result result = exchange(std::string(4100, '\x1B'));
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("", result.printed);
}

TEST_F(UartExchangeTest, ClosedSlotReopensAt115200) {
    open_port(230400);
    termios settings{};
    // On Linux the master side of a pseudo-terminal reports the settings made on the terminal
    // side, so the speed can be checked without opening the port again.
    ASSERT_EQ(0, tcgetattr(device.master, &settings));
    EXPECT_EQ(B230400, cfgetospeed(&settings));
    port_object* slot = get_transport(0);
    ASSERT_EQ(0, slot->ops->close(*slot));
    EXPECT_EQ(0, slot->is_open);
    EXPECT_EQ(0, slot->ops->close(*slot));  // not open: closes with 0

    std::thread chip([&] {
        (void)device.receive_until(FRAME_END, 5000);
        device.send(response(bytes({0x07})));
    });
    // The exchange finds the slot closed and opens it itself before sending.
    exchange_result result = exchange();
    chip.join();
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(1, slot->is_open);
    // The rate of 230400 given at the first open is not kept across the close.
    EXPECT_EQ(115200u, slot->bitrate);
    ASSERT_EQ(0, tcgetattr(device.master, &settings));
    EXPECT_EQ(B115200, cfgetospeed(&settings));
}

TEST_F(UartExchangeTest, ReopenThatFailsFailsTheExchange) {
    open_port();
    port_object* slot = get_transport(0);
    ASSERT_EQ(0, slot->ops->close(*slot));
    // With the link gone the name leads nowhere, so the reopening inside the exchange must fail.
    // The slot has to be closed first, as an open descriptor would go on working.
    ASSERT_EQ(0, unlink((port_dir + "/com100").c_str()));
    exchange_result result = exchange();
    EXPECT_EQ(2, result.status);
    // There is no timeout line: the exchange ends before it begins to wait.
    EXPECT_EQ("Failed to open port 'COM100' \n", result.printed);
    EXPECT_EQ(0, slot->is_open);
}

TEST_F(UartExchangeTest, SlotOpenedInADryRunHasNoPortOutsideIt) {
    // The slot is made in a dry run, so it exists without an open device behind it when the flag
    // is cleared again.
    set_transport_flags(false, true);
    open_port();
    set_transport_flags(false, false);
    // The receive before sending finds no port and fails quietly.
    exchange_result result = exchange();
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("", result.printed);
    stdout_capture out;
    EXPECT_EQ(0, deinit_transport());
    // 0x64 is 100, the number in the port name. The release still returns 0, although it found no
    // port to close.
    EXPECT_EQ("Cannot release UART port because port devIdx 0x00000064 not found\n", out.text());
}

TEST_F(UartExchangeTest, ReadNeverFillsRawBeyondItsLimit) {
    open_port();
    port_object* slot = get_transport(0);
    device.send(std::string(100, 'r'));
    usleep(200000);
    // Pretends that the buffer is full but for 6 bytes, while 100 wait on the line, so the limit
    // and not the supply decides the count.
    uart_receiver(*slot).raw_count = static_cast<uint32_t>(RIF_RAW_LIMIT) - 6;
    // Cleared so that a byte written past the limit would show up as 'r' in the two places checked
    // below.
    memset(uart_receiver(*slot).raw, 0, sizeof uart_receiver(*slot).raw);
    uint32_t count = 0;
    ASSERT_EQ(0, ex_uart_read(*slot, count, uart_receiver(*slot).raw + uart_receiver(*slot).raw_count));
    EXPECT_EQ(6u, count);
    EXPECT_EQ(0, uart_receiver(*slot).raw[RIF_RAW_LIMIT]);
    EXPECT_EQ(0, uart_receiver(*slot).raw[RIF_RAW_LIMIT + 1]);
    // Full: nothing is read.
    uart_receiver(*slot).raw_count = static_cast<uint32_t>(RIF_RAW_LIMIT);
    ASSERT_EQ(0, ex_uart_read(*slot, count, uart_receiver(*slot).raw + uart_receiver(*slot).raw_count));
    // 94 bytes are still waiting, so the zero comes from the full buffer and not from an empty
    // line.
    EXPECT_EQ(0u, count);
    // Puts the count back, so that the receiver is not left claiming a full buffer of test bytes.
    uart_receiver(*slot).raw_count = 0;
}

TEST_F(UartExchangeTest, DebugNamesTheDumpLimitForALongRead) {
    open_port();
    set_transport_flags(true, false);
    device.send(std::string(3000, 'r'));
    usleep(200000);
    port_object* slot = get_transport(0);
    uint32_t count = 0;
    stdout_capture out;
    ASSERT_EQ(0, ex_uart_read(*slot, count, uart_receiver(*slot).raw));
    // The dump limit affects only the debug text; the 3000 bytes are still delivered.
    EXPECT_EQ(3000u, count);
    EXPECT_EQ("Output string buffer has invalid length\n", out.text());
}

// A timestamp without 0x1B bytes, so every record has its plain length.
uint64_t plain_timestamp() { return 1700000000000000ull; }

TEST_F(UartExchangeTest, PendingLogsAreReceivedWithoutSending) {
    // Fixes the timestamp, so that the byte count below does not depend on when the test runs.
    set_clock_hooks({.tick_count = nullptr, .timestamp_us = plain_timestamp});
    open_port();
    // The third message lacks its end, so it must be neither counted nor lost.
    device.send(log_message("one") + log_message("two") + bytes({0x1B, 0xA1, 'x'}));
    usleep(100000);
    port_object* slot = get_transport(0);
    stdout_capture out;
    // The capture step reaches the UART's receive through its medium's row.
    EXPECT_EQ(0, capture_receive(slot));
    EXPECT_EQ("", out.text());
    EXPECT_EQ(2u, uart_receiver(*slot).log_count);
    // Each record holds 3 message bytes and 12 others: 2 to open, 8 of timestamp and 2 to close.
    // That makes 30 for two; an escaped byte would add one.
    EXPECT_EQ(2u * (3 + 12), uart_receiver(*slot).log_bytes);
    // The parser stays inside the unfinished message, ready for the rest of it in a later read.
    EXPECT_EQ(static_cast<uint32_t>(RIF_STATE_IN_MESSAGE), uart_receiver(*slot).state);
    EXPECT_EQ("", device.receive_until(FRAME_END, 100));
    // A zeroed port that was never opened, and a null slot below, both give status 2.
    port_object closed{};
    EXPECT_EQ(2, rif_receive_pending(closed));
    EXPECT_EQ(2, capture_receive(nullptr));
}

TEST(UartOpen, PortWithoutDeviceFailsAndFreesItsSlot) {
    reset_transport_state();
    temp_dir dir;
    std::string port_dir = make_port_directory(dir.path);
    set_serial_roots({dir.path.c_str(), dir.path.c_str(), port_dir.c_str()});
    stdout_capture out;
    EXPECT_EQ(2, init_transport("u101", 0));
    EXPECT_EQ(2, init_transport("u3", 0));
    EXPECT_EQ("Failed to open port 'COM101' \nFailed to open port 'COM3' \n", out.text());
    // A failed open must give its slot back, or repeated failures would use the slots up.
    EXPECT_EQ(nullptr, get_transport(0));
    reset_transport_state();
}

TEST(UartOpen, PortHeldByAnotherProgramFails) {
    reset_transport_state();
    temp_dir dir;
    pty_device device;
    ASSERT_TRUE(device.ok());
    std::string port_dir = make_port_directory(dir.path);
    ASSERT_EQ(0, symlink(device.terminal_path.c_str(), (port_dir + "/com150").c_str()));
    set_serial_roots({dir.path.c_str(), dir.path.c_str(), port_dir.c_str()});
    int other = open(device.terminal_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // A flock belongs to the open file, not to the process, so this second descriptor stands in
    // for another program even though the test itself holds it.
    ASSERT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
    {
        stdout_capture out;
        EXPECT_EQ(2, init_transport("u150", 0));
        EXPECT_EQ("Failed to open port 'COM150' \n", out.text());
    }
    // Closing the only descriptor of that open drops the lock, and the same name can then be
    // opened.
    close(other);
    stdout_capture out;
    EXPECT_EQ(0, init_transport("u150", 0));
    EXPECT_EQ(0, deinit_transport());
    EXPECT_EQ("", out.text());
    reset_transport_state();
}

TEST(UartOpen, DryRunOpensAndClosesNothing) {
    reset_transport_state();
    port_object port{};
    init_port(port, port_flags{.debug = false, .dry_run = true, .open_diagnostics = false}, console_out{});
    // No device is set up for this number, so a call that really tried to open it would have
    // nothing to find.
    port.devIdx = 0x0001;
    stdout_capture out;
    EXPECT_EQ(0, ex_uart_open(port, 115200));
    EXPECT_EQ(0, ex_uart_close(port));
    // A value other than 0, so that the read has to clear the count itself.
    uint32_t count = 99;
    uint8_t buffer[4];
    EXPECT_EQ(0, ex_uart_read(port, count, buffer));
    EXPECT_EQ(0u, count);
    // The same port outside the dry run shows that nothing was opened: the close prints its
    // message but returns 0, and the read fails without printing.
    port.flags.dry_run = false;
    EXPECT_EQ(0, ex_uart_close(port));
    EXPECT_EQ(2, ex_uart_read(port, count, buffer));
    EXPECT_EQ("Cannot release UART port because port devIdx 0x00000001 not found\n", out.text());
    reset_transport_state();
}

}  // namespace
