// What a one-leaf run loads and looks at before it talks to the chip: factory
// scripts run thousands of them, so a run opens only its own port. Traced
// with strace through the real binary against the simulator.
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

const char SCENARIO[] = R"({ "chips": [ { "name": "local", "identity": "C011510600000006" } ] })";

// The file system calls of one run of kestrum with args, one line each.
// False (with why) when strace cannot trace here.
bool trace_run(sim_fixture& sim, const std::vector<std::string>& args, run_result& run, std::vector<std::string>& calls,
               std::string& why) {
    temp_dir dir;
    const std::string trace = dir.file("trace");
    // A traced process cannot run the leak checker of a sanitizer build.
    std::vector<std::string> strace_args = {"-f", "-qq", "-o", trace, "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                                            "trace=open,openat,getdents64,stat,lstat,newfstatat,readlink",
                                            KESTRUM_BIN};
    strace_args.insert(strace_args.end(), args.begin(), args.end());
    run = run_program("/usr/bin/strace", strace_args);
    const std::string text = read_file_bytes(trace);
    if (text.empty()) {
        why = "strace cannot trace here: " + run.err;
        return false;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        calls.push_back(line);
    }
    if (!sim.sync()) {
        why = "the simulator did not sync";
        return false;
    }
    return true;
}

bool any_call_names(const std::vector<std::string>& calls, const std::string& text) {
    for (const std::string& call : calls) {
        if (call.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(StartUp, PortDirectoryPortLooksOnlyAtItsOwnLink) {
    if (access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    sim_fixture sim(SCENARIO);
    ASSERT_TRUE(sim.ok) << sim.error;
    run_result run;
    std::vector<std::string> calls;
    std::string why;
    if (!trace_run(sim, {sim.port, "ZEQGET", "00010300", "8"}, run, calls, why)) {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(run.out, "ZEQ code: 00000000 (OK)\nValue: C011510600000006\n");
    EXPECT_EQ(run.exit_status, 0);
    // Neither the host's devices nor the other entries of the port directory
    // are listed, and no other link is resolved.
    EXPECT_FALSE(any_call_names(calls, "\"/dev\"")) << "lists /dev";
    EXPECT_FALSE(any_call_names(calls, "/sys/")) << "reads sysfs";
    EXPECT_FALSE(any_call_names(calls, "getdents64")) << "lists a directory";
    EXPECT_TRUE(any_call_names(calls, "\"" + sim.link_path + "\"")) << "opens its link";
#if KESTRUM_STATIC_RUNTIME
    // The C++ runtime is linked in: only the C library is loaded.
    EXPECT_FALSE(any_call_names(calls, "libstdc++")) << "loads the C++ runtime";
    EXPECT_FALSE(any_call_names(calls, "libgcc_s")) << "loads libgcc_s";
#endif
}

}  // namespace
