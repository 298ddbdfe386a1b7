// Captures what the process writes to file descriptor 1, in-process: the
// scoped stdout_capture, and capture_stdout(call) for the bytes one call prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

struct stdout_capture {
    bool active = true;
    stdout_capture() {
        fflush(stdout);
        testing::internal::CaptureStdout();
    }
    ~stdout_capture() {
        if (active) {
            (void)text();
        }
    }
    stdout_capture(const stdout_capture&) = delete;
    stdout_capture& operator=(const stdout_capture&) = delete;
    // Ends the capture and returns what was printed.
    std::string text() {
        fflush(stdout);
        active = false;
        return testing::internal::GetCapturedStdout();
    }
};

// The bytes `call` writes to file descriptor 1.
template <typename Call>
std::string capture_stdout(Call&& call) {
    stdout_capture capture;
    call();
    return capture.text();
}
