// A program running in the background while a test acts on it: started with
// its standard output in a file, signalled, waited for. The destructor kills
// a process that still runs.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/process_runner.h"

struct background_process {
    background_process(const std::string& path, const std::vector<std::string>& args);
    ~background_process();
    background_process(const background_process&) = delete;
    background_process& operator=(const background_process&) = delete;

    bool started = false;

    // What it printed on standard output, and on standard error, so far.
    std::string output() const;
    std::string error_output() const;
    // The processor time it has used so far (user and system), in
    // milliseconds; -1 once it has ended.
    long cpu_ms() const;
    // Waits until its output contains `text`; false after timeout_ms or when it ended without.
    [[nodiscard]] bool wait_for_output(const std::string& text, int timeout_ms);
    void signal(int signal_number);
    // Waits for the end (SIGKILL after timeout_ms, then timed_out is set); out
    // and err hold everything it printed.
    run_result wait(int timeout_ms);

private:
    std::unique_ptr<temp_dir> files_;
    pid_t pid_ = -1;
    bool ended_ = false;
    run_result result_;
};
