// Three sessions busy at once on three threads: a capture on one port, 1000
// gets on a second and burns on a third. Every call succeeds, and the gets
// are not held up by the others: their 99th percentile stays under ten times
// their median. The ThreadSanitizer build runs this too (build/tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/lib_test_support.h"

namespace {

using clock_type = std::chrono::steady_clock;

TEST(LibrarySideBySide, CaptureGetsAndBurnsOnThreePortsAtOnce) {
    constexpr int GETS = 1000;
    // Paced lines, so that every request costs its wire time.
    sim_fixture logs(R"({ "chips": [ { "identity": "C011510600000006" } ], "uart": { "baud": 921600 },
        "logs": { "messages": [ { "text": "a log line of some length" } ], "rate": 200 } })");
    sim_fixture leaves(chip_with_value("0A0B0C0D", R"(, "uart": { "baud": 230400 })"));
    sim_fixture flash(R"({ "chips": [ { "identity": "C011510600000006", "flash": {} } ], "uart": { "baud": 921600 } })");
    ASSERT_TRUE(logs.ok) << logs.error;
    ASSERT_TRUE(leaves.ok) << leaves.error;
    ASSERT_TRUE(flash.ok) << flash.error;
    temp_dir dir;
    const std::string image = write_qp52_image(dir, 16 * 1024);
    kestrum_options fast{};
    fast.bitrate = 921600;
    kestrum_options paced{};
    paced.bitrate = 230400;
    session_guard capturing, reading, burning;
    ASSERT_EQ(kestrum_open(logs.port.c_str(), &fast, &capturing.session), KESTRUM_OK);
    ASSERT_EQ(kestrum_open(leaves.port.c_str(), &paced, &reading.session), KESTRUM_OK);
    ASSERT_EQ(kestrum_open(flash.port.c_str(), &fast, &burning.session), KESTRUM_OK);

    std::atomic<bool> gets_done{false};
    std::atomic<uint32_t> messages{0};
    int captured = -100;
    std::thread capture([&] {
        const kestrum_capture_limits limits{.duration_ms = 600000, .max_messages = 0};
        captured = kestrum_capture(
            capturing.session,
            [](const kestrum_log_message* message, void* user) {
                if (message->length > 0) ++*static_cast<std::atomic<uint32_t>*>(user);
                return 0;
            },
            &messages, &limits);
    });
    int burns = 0;
    int burns_good = 0;
    std::thread burn([&] {
        do {
            ++burns;
            burns_good += kestrum_burn(burning.session, nullptr, 1, image.c_str(), nullptr) == KESTRUM_OK;
        } while (!gets_done);
    });
    std::vector<double> took_ms;
    took_ms.reserve(GETS);
    int gets_good = 0;
    for (int i = 0; i < GETS; ++i) {
        const auto start = clock_type::now();
        gets_good += read_value(reading.session) == "0A0B0C0D";
        took_ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }
    gets_done = true;
    burn.join();
    EXPECT_EQ(kestrum_cancel(capturing.session), KESTRUM_OK);
    capture.join();

    EXPECT_EQ(gets_good, GETS);
    EXPECT_GE(burns, 1);
    EXPECT_EQ(burns_good, burns);
    EXPECT_EQ(captured, KESTRUM_ERROR_CANCELLED);
    EXPECT_GT(messages.load(), 0u);
    std::sort(took_ms.begin(), took_ms.end());
    const double median = took_ms[GETS / 2];
    const double p99 = took_ms[GETS * 99 / 100];
    EXPECT_LT(p99, 10 * median) << "median " << median << " ms, p99 " << p99 << " ms";
    RecordProperty("get_median_ms", std::to_string(median));
    RecordProperty("get_p99_ms", std::to_string(p99));
}

}  // namespace
