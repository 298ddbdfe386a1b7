// 64 serial sessions open at once, each busy on its own thread. Its 64
// simulators fill the port directory that every test shares (and listings
// of it stop at 64 ports), so ctest runs it alone (RUN_SERIAL).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/lib_test_support.h"

namespace {

std::string value_of(size_t i) {
    char text[9];
    snprintf(text, sizeof text, "%08zX", 0xA0000000u + i);
    return text;
}

TEST(LibrarySessions, SixtyFourSerialSessionsAtOnceEachOnItsOwnThread) {
    constexpr size_t COUNT = 64;
    std::vector<std::unique_ptr<sim_fixture>> sims;
    for (size_t i = 0; i < COUNT; ++i) {
        sims.push_back(std::make_unique<sim_fixture>(chip_with_value(value_of(i))));
        ASSERT_TRUE(sims.back()->ok) << sims.back()->error;
    }
    std::vector<session_guard> sessions(COUNT);
    for (size_t i = 0; i < COUNT; ++i) {
        ASSERT_EQ(kestrum_open(sims[i]->port.c_str(), nullptr, &sessions[i].session), KESTRUM_OK) << i;
    }
    // All open, all busy at once: each thread reads its own chip.
    std::vector<std::string> seen(COUNT);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < COUNT; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                const std::string value = read_value(sessions[i].session);
                if (value != value_of(i)) {
                    seen[i] = value;
                    return;
                }
            }
            seen[i] = "ok";
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < COUNT; ++i) EXPECT_EQ(seen[i], "ok") << "session " << i;
    for (session_guard& guard : sessions) {
        EXPECT_EQ(kestrum_close(guard.session), KESTRUM_OK);
        guard.session = nullptr;
    }
}

}  // namespace
