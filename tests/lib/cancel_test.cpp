// kestrum_cancel() on every medium, mid-burn and mid-capture, from another
// thread, from a signal handler and from a callback: the call stops at its
// next request boundary with KESTRUM_ERROR_CANCELLED, says nothing of a
// failure, and leaves the session usable; a cancelled burn leaves a partial
// image that VERIFY refuses.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "lib/lib_test_support.h"
#include "support/eth_sim_fixture.h"

namespace {

using clock_type = std::chrono::steady_clock;

enum class medium_kind { uart, i2c, ethernet };
enum class stopper { thread, signal, callback };
enum class phase { burn, capture };

struct cancel_row {
    const char* name;
    medium_kind medium;
    stopper by;
    phase during;
};

void PrintTo(const cancel_row& row, std::ostream* out) {
    *out << row.name;
}

// Each block is one request on the EPROM leaf, answered this late: a burn of
// the image takes about two seconds.
constexpr int BLOCK_DELAY_MS = 20;
constexpr size_t IMAGE_BYTES = 32 * 1024;
constexpr uint32_t IMAGE_START = hex_image::QP52_IMAGE_DATA_START;
// From the cancel to the call's return: one block and its exchange, with
// room for a busy machine.
constexpr auto PROMPT = std::chrono::milliseconds(2000);

std::atomic<kestrum_session*> g_signal_target{nullptr};

void cancel_on_signal(int) {
    (void)kestrum_cancel(g_signal_target.load());
}

// SIGUSR1 cancels g_signal_target while it lives; no SA_RESTART, so the
// signal interrupts whatever the library waits in.
struct cancel_signal_scope {
    struct sigaction previous {};
    cancel_signal_scope() {
        struct sigaction action {};
        action.sa_handler = cancel_on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous);
    }
    ~cancel_signal_scope() { sigaction(SIGUSR1, &previous, nullptr); }
};

// What the call's stopper shares with it.
struct stop_state {
    kestrum_session* session = nullptr;
    stopper by = stopper::thread;
    std::atomic<bool> midway{false};        // the call has come some way: time to stop it
    std::atomic<bool> requested{false};     // the stopper has asked
    clock_type::time_point requested_at{};
    pthread_t caller{};

    void request() {
        requested_at = clock_type::now();
        requested = true;
    }
};

int stop_from_progress(const kestrum_progress_event* event, void* user) {
    auto& state = *static_cast<stop_state*>(user);
    // Midway: a fifth of the image written, and not all of it.
    if (event->size != sizeof(kestrum_progress_event) || event->stage != KESTRUM_STAGE_PROGRAM ||
        event->done * 5 < event->total || event->done >= event->total) {
        return 0;
    }
    state.midway = true;
    if (state.by == stopper::callback && !state.requested) {
        state.request();
        return 1;
    }
    return 0;
}

int stop_from_capture(const kestrum_log_message*, void* user) {
    auto& state = *static_cast<stop_state*>(user);
    state.midway = true;
    if (state.by == stopper::callback && !state.requested) {
        state.request();
        (void)kestrum_cancel(state.session);
    }
    return 0;
}

// The stopper of the other rows: once the call is midway, a cancel from
// this thread or a signal to the calling thread.
std::thread start_stopper(stop_state& state) {
    if (state.by == stopper::callback) return {};
    return std::thread([&state] {
        const auto give_up = clock_type::now() + std::chrono::seconds(30);
        while (!state.midway && clock_type::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.request();
        if (state.by == stopper::thread) {
            (void)kestrum_cancel(state.session);
        } else {
            (void)pthread_kill(state.caller, SIGUSR1);
        }
    });
}

bool says_failure(const std::string& messages) {
    for (const char* word : {"ailed", "Attempt", "Aborting", "Timeout"}) {
        if (messages.find(word) != std::string::npos) return true;
    }
    return false;
}

// Runs one row on an open port and describes what happened, so that the
// rows of every medium (Ethernet in its own namespace) compare alike.
std::string cancel_case(const std::string& port_word, const cancel_row& row, const std::string& image) {
    message_log messages;
    const kestrum_options options = messages.options();
    session_guard guard;
    if (kestrum_open(port_word.c_str(), &options, &guard.session) != KESTRUM_OK) {
        return "open failed: " + messages.get();
    }
    stop_state state;
    state.session = guard.session;
    state.by = row.by;
    state.caller = pthread_self();
    cancel_signal_scope signals;
    g_signal_target = guard.session;
    std::string text;
    std::thread stopper_thread = start_stopper(state);
    int status = -100;
    kestrum_flash_result result{};
    result.size = sizeof result;
    if (row.during == phase::burn) {
        const kestrum_flash_extras extras{.size = sizeof(kestrum_flash_extras),
                                          .progress_event = stop_from_progress,
                                          .progress_event_user = &state,
                                          .result = &result};
        status = kestrum_burn_ex(guard.session, nullptr, 1, image.c_str(), nullptr, &extras);
    } else {
        const kestrum_capture_limits limits{.duration_ms = 60000, .max_messages = 0};
        status = kestrum_capture(guard.session, stop_from_capture, &state, &limits);
    }
    const auto returned = clock_type::now();
    if (stopper_thread.joinable()) stopper_thread.join();
    g_signal_target = nullptr;
    text += std::string("status=") + kestrum_error_name(status);
    if (!state.requested) return text + " never stopped";
    text += returned - state.requested_at < PROMPT ? " prompt" : " late";
    if (row.during == phase::burn) {
        text += " stage=" + std::to_string(result.stage);
        text += says_failure(messages.get()) ? " noisy: " + messages.get() : " quiet";
    }
    // The session goes on: the chip answers, and a burn left a partial image.
    kestrum_fw_identity identity{};
    text += std::string(" identity=") + kestrum_error_name(kestrum_identity(guard.session, nullptr, &identity));
    if (row.during == phase::burn) {
        kestrum_flash_result verified{};
        verified.size = sizeof verified;
        const kestrum_flash_extras extras{.size = sizeof(kestrum_flash_extras),
                                          .progress_event = nullptr,
                                          .progress_event_user = nullptr,
                                          .result = &verified};
        text += std::string(" verify=") +
                kestrum_error_name(kestrum_verify_ex(guard.session, nullptr, 1, image.c_str(), nullptr, &extras));
        // The blocks before the cancel hold the image, the rest does not.
        const bool partial = verified.differs != 0 && verified.verify_address >= IMAGE_START + 448 &&
                             verified.verify_address < IMAGE_START + IMAGE_BYTES;
        text += partial ? " partial" : " difference at " + std::to_string(verified.verify_address);
    }
    return text;
}

std::string expected_for(const cancel_row& row) {
    if (row.during == phase::burn) {
        return "status=KESTRUM_ERROR_CANCELLED prompt stage=" + std::to_string(KESTRUM_STAGE_PROGRAM) +
               " quiet identity=KESTRUM_OK verify=KESTRUM_ERROR_VERIFY partial";
    }
    return "status=KESTRUM_ERROR_CANCELLED prompt identity=KESTRUM_OK";
}

const char LOG_SCENARIO[] = R"({ "chips": [ { "identity": "C011510600000006" } ],
    "logs": { "messages": [ { "text": "tick" } ], "interval_ms": 20 } })";

class LibraryCancel : public testing::TestWithParam<cancel_row> {};

TEST_P(LibraryCancel, StopsTheCallAtItsNextRequestBoundary) {
    const cancel_row& row = GetParam();
    temp_dir dir;
    const std::string image = write_qp52_image(dir, IMAGE_BYTES);
    const std::string scenario = row.during == phase::burn ? slow_flash_scenario(BLOCK_DELAY_MS) : LOG_SCENARIO;
    switch (row.medium) {
        case medium_kind::uart: {
            sim_fixture sim(scenario);
            ASSERT_TRUE(sim.ok) << sim.error;
            EXPECT_EQ(cancel_case(sim.port, row, image), expected_for(row));
            break;
        }
        case medium_kind::i2c: {
            sim_fixture sim(scenario, i2c_sim_options());
            ASSERT_TRUE(sim.ok) << sim.error;
            // The virtual adapter finds its simulator here when it first connects.
            setenv("KESTRUM_SIM_I2C_SOCKET", sim.i2c_socket.c_str(), 1);
            EXPECT_EQ(cancel_case("i28", row, image), expected_for(row));
            break;
        }
        case medium_kind::ethernet: {
            eth_sim_fixture eth(scenario);
            if (eth.skipped()) GTEST_SKIP() << eth.skip_reason();
            ASSERT_TRUE(eth.ok) << eth.error;
            const std::string port = "e0-" + eth.chip_mac();
            netns_call_result r = run_in_netns(eth.net.host_ns, [&] { return cancel_case(port, row, image); });
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.text, expected_for(row));
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LibraryCancel,
    testing::Values(cancel_row{"UartBurnFromAnotherThread", medium_kind::uart, stopper::thread, phase::burn},
                    cancel_row{"UartBurnFromASignalHandler", medium_kind::uart, stopper::signal, phase::burn},
                    cancel_row{"UartBurnFromTheProgressCallback", medium_kind::uart, stopper::callback, phase::burn},
                    cancel_row{"I2cBurnFromAnotherThread", medium_kind::i2c, stopper::thread, phase::burn},
                    cancel_row{"I2cBurnFromASignalHandler", medium_kind::i2c, stopper::signal, phase::burn},
                    cancel_row{"I2cBurnFromTheProgressCallback", medium_kind::i2c, stopper::callback, phase::burn},
                    cancel_row{"EthernetBurnFromAnotherThread", medium_kind::ethernet, stopper::thread, phase::burn},
                    cancel_row{"EthernetBurnFromASignalHandler", medium_kind::ethernet, stopper::signal, phase::burn},
                    cancel_row{"EthernetBurnFromTheProgressCallback", medium_kind::ethernet, stopper::callback,
                               phase::burn},
                    // Only a UART carries RIF logs: the capture of the other media is refused.
                    cancel_row{"UartCaptureFromAnotherThread", medium_kind::uart, stopper::thread, phase::capture},
                    cancel_row{"UartCaptureFromASignalHandler", medium_kind::uart, stopper::signal, phase::capture},
                    cancel_row{"UartCaptureFromTheCaptureCallback", medium_kind::uart, stopper::callback,
                               phase::capture}),
    [](const testing::TestParamInfo<cancel_row>& row) { return std::string(row.param.name); });

// A cancel while no call runs cancels nothing: the next call clears it.
TEST(LibraryCancelAtRest, IsDroppedByTheNextCall) {
    sim_fixture sim(chip_with_value("01020304"));
    ASSERT_TRUE(sim.ok) << sim.error;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &guard.session), KESTRUM_OK);
    EXPECT_EQ(kestrum_cancel(guard.session), KESTRUM_OK);
    EXPECT_EQ(read_value(guard.session), "01020304");
    EXPECT_EQ(kestrum_cancel(nullptr), KESTRUM_ERROR_ARGUMENT);
}

// A capture callback's nonzero return keeps its meaning: the capture ends, OK.
TEST(LibraryCancelAtRest, ACaptureCallbacksStopIsNoCancel) {
    sim_fixture sim(LOG_SCENARIO);
    ASSERT_TRUE(sim.ok) << sim.error;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &guard.session), KESTRUM_OK);
    const kestrum_capture_limits limits{.duration_ms = 60000, .max_messages = 0};
    EXPECT_EQ(kestrum_capture(guard.session, [](const kestrum_log_message*, void*) { return 1; }, nullptr, &limits),
              KESTRUM_OK);
}

}  // namespace
