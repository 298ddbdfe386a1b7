// Sessions side by side (crowd/many_serial_sessions_test.cpp: 64 at once):
// each usable from any thread one call at a time, calls on different sessions at the same time,
// a close that waits for the running call, a port open once per program, and
// open/close cycles from many threads that leave no descriptor behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "lib/lib_test_support.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The message callback calls the library: on its own session the call would
// wait for itself and fails; on another session it runs.
struct reentry {
    kestrum_session* own = nullptr;
    kestrum_session* other = nullptr;
    std::atomic<int> own_status{KESTRUM_OK};
    std::atomic<int> other_status{-100};
};

void call_from_callback(const char*, size_t, void* user) {
    auto& r = *static_cast<reentry*>(user);
    if (r.own == nullptr) return;
    kestrum_fw_identity identity{};
    r.own_status = kestrum_identity(r.own, nullptr, &identity);
    if (r.other != nullptr && r.other_status == -100) {
        r.other_status = kestrum_identity(r.other, nullptr, &identity);
    }
}

TEST(LibrarySessions, ACallbackMayCallAnotherSessionButNotItsOwn) {
    sim_fixture first(chip_with_value("01020304"));
    sim_fixture second(chip_with_value("05060708"));
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(second.ok) << second.error;
    reentry r;
    kestrum_options options{};
    options.on_message = call_from_callback;
    options.message_user = &r;
    session_guard own, other;
    ASSERT_EQ(kestrum_open(first.port.c_str(), &options, &own.session), KESTRUM_OK);
    ASSERT_EQ(kestrum_open(second.port.c_str(), nullptr, &other.session), KESTRUM_OK);
    r.own = own.session;
    r.other = other.session;
    EXPECT_EQ(read_value(own.session), "01020304");
    EXPECT_EQ(r.own_status, KESTRUM_ERROR_THREAD);
    EXPECT_EQ(r.other_status, KESTRUM_OK);
    r.own = nullptr;
    EXPECT_EQ(read_value(own.session), "01020304");
}

TEST(LibrarySessions, AnyThreadMayUseASessionOneCallAtATime) {
    sim_fixture sim(chip_with_value("0A0B0C0D"));
    ASSERT_TRUE(sim.ok) << sim.error;
    kestrum_session* session = nullptr;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &session), KESTRUM_OK);
    // Four threads on one session at once: their calls take turns, none fails.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) good += read_value(session) == "0A0B0C0D";
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good, 100);
    // Another thread than the opener's closes it.
    int closed = -100;
    std::thread closer([&] { closed = kestrum_close(session); });
    closer.join();
    EXPECT_EQ(closed, KESTRUM_OK);
    kestrum_fw_identity identity{};
    EXPECT_EQ(kestrum_identity(session, nullptr, &identity), KESTRUM_ERROR_ARGUMENT);
}

// A close waits for the capture another thread runs on the session, and a
// capture on one session holds up no call on another.
TEST(LibrarySessions, ACloseWaitsForTheRunningCallOfAnotherThread) {
    sim_fixture logs(R"({ "chips": [ { "identity": "C011510600000006" } ],
        "logs": { "messages": [ { "text": "tick" } ], "interval_ms": 20 } })");
    sim_fixture other(chip_with_value("11223344"));
    ASSERT_TRUE(logs.ok) << logs.error;
    ASSERT_TRUE(other.ok) << other.error;
    kestrum_session* capturing = nullptr;
    session_guard second;
    ASSERT_EQ(kestrum_open(logs.port.c_str(), nullptr, &capturing), KESTRUM_OK);
    ASSERT_EQ(kestrum_open(other.port.c_str(), nullptr, &second.session), KESTRUM_OK);
    std::atomic<bool> started{false};
    clock_type::time_point capture_end;
    int captured = -100;
    std::thread capture([&] {
        const kestrum_capture_limits limits{.duration_ms = 1500, .max_messages = 0};
        captured = kestrum_capture(
            capturing,
            [](const kestrum_log_message*, void* user) {
                static_cast<std::atomic<bool>*>(user)->store(true);
                return 0;
            },
            &started, &limits);
        capture_end = clock_type::now();
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Meanwhile the other session answers at once.
    const auto before = clock_type::now();
    EXPECT_EQ(read_value(second.session), "11223344");
    EXPECT_LT(clock_type::now() - before, std::chrono::milliseconds(1000));
    EXPECT_EQ(kestrum_close(capturing), KESTRUM_OK);
    const auto closed = clock_type::now();
    capture.join();
    EXPECT_EQ(captured, KESTRUM_OK);
    EXPECT_GE(closed, capture_end);
}

// I2C sessions share the one open adapter: their transfers take turns on
// its handle, and each session still gets its own slave's replies.
TEST(LibrarySessions, ThreeI2cSessionsOnOneAdapterAtOnce) {
    sim_fixture sim(R"({ "i2c": { "slaves": [ "0x28", "0x29", "0x2A" ] }, "chips": [
        { "identity": "C011510600000006", "mac": "000000000001", "leaves": [ { "address": "0x00000104", "value": "28282828" } ] },
        { "identity": "C011510600000006", "mac": "000000000002", "leaves": [ { "address": "0x00000104", "value": "29292929" } ] },
        { "identity": "C011510600000006", "mac": "000000000003", "leaves": [ { "address": "0x00000104", "value": "2A2A2A2A" } ] } ] })",
                    i2c_sim_options());
    ASSERT_TRUE(sim.ok) << sim.error;
    setenv("KESTRUM_SIM_I2C_SOCKET", sim.i2c_socket.c_str(), 1);
    const char* const words[] = {"i28", "i29", "i2A"};
    const char* const values[] = {"28282828", "29292929", "2A2A2A2A"};
    message_log messages[3];
    session_guard sessions[3];
    for (int i = 0; i < 3; ++i) {
        const kestrum_options options = messages[i].options();
        ASSERT_EQ(kestrum_open(words[i], &options, &sessions[i].session), KESTRUM_OK) << messages[i].get();
    }
    int good[3] = {0, 0, 0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            const kestrum_dest dest{.mac = {0, 0, 0, 0, 0, static_cast<uint8_t>(i + 1)}, .tpg = {0, 0},
                                    .subsystem_id = 0xFFFF};
            for (int round = 0; round < 40; ++round) good[i] += read_value(sessions[i].session, &dest) == values[i];
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(good[i], 40) << words[i];
}

TEST(LibrarySessions, APortThisProgramHasOpenSaysSo) {
    sim_fixture sim(chip_with_value("01020304"));
    ASSERT_TRUE(sim.ok) << sim.error;
    session_guard first;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &first.session), KESTRUM_OK);
    message_log messages;
    const kestrum_options options = messages.options();
    kestrum_session* second = reinterpret_cast<kestrum_session*>(1);
    EXPECT_EQ(kestrum_open(sim.port.c_str(), &options, &second), KESTRUM_ERROR_NOT_OPEN);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(messages.get(), "Port '" + sim.port + "' is already open in this program\n");
    EXPECT_EQ(read_value(first.session), "01020304");
    // Closed, it opens again.
    EXPECT_EQ(kestrum_close(first.session), KESTRUM_OK);
    first.session = nullptr;
    EXPECT_EQ(kestrum_open(sim.port.c_str(), nullptr, &first.session), KESTRUM_OK);
    EXPECT_EQ(read_value(first.session), "01020304");
}

TEST(LibrarySessions, TwoHundredOpenCloseCyclesFromEightThreadsLeaveNoDescriptor) {
    constexpr int THREADS = 8;
    constexpr int CYCLES = 25;
    std::string error;
    auto sims = start_sims(THREADS, chip_with_value("CAFEF00D"), error);
    ASSERT_FALSE(sims.empty()) << error;
    // A first cycle loads what stays loaded for the process.
    session_guard warm;
    ASSERT_EQ(kestrum_open(sims[0]->port.c_str(), nullptr, &warm.session), KESTRUM_OK);
    ASSERT_EQ(read_value(warm.session), "CAFEF00D");
    ASSERT_EQ(kestrum_close(warm.session), KESTRUM_OK);
    warm.session = nullptr;
    const size_t before = open_descriptors();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < CYCLES; ++i) {
                kestrum_session* session = nullptr;
                if (kestrum_open(sims[t]->port.c_str(), nullptr, &session) != KESTRUM_OK) continue;
                good += read_value(session) == "CAFEF00D";
                good += kestrum_close(session) == KESTRUM_OK;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good, 2 * THREADS * CYCLES);
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
