// The capture library is loaded by the Ethernet commands only, at their first
// use of it, and a library that does not load fails them with a message.
#include <gtest/gtest.h>

#include <string>

#include "support/process_runner.h"
#include "support/unusable_pcap.h"

namespace {

// Runs kestrum with variables for the dynamic loader.
run_result run_with_loader(const std::vector<std::string>& variables, const std::vector<std::string>& args) {
    std::vector<std::string> all = variables;
    all.push_back(KESTRUM_BIN);
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/usr/bin/env", all);
}

bool loaded_pcap(const run_result& r) { return r.err.find("libpcap.so") != std::string::npos; }

TEST(PcapLoadingTest, OnlyEthernetCommandsLoadTheLibrary) {
    const std::vector<std::string> trace = {"LD_DEBUG=files"};
    run_result parse = run_with_loader(trace, {"ZEQPARSE", "7E"});
    EXPECT_FALSE(loaded_pcap(parse)) << parse.err;
    run_result uart = run_with_loader(trace, {"u254", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(uart.exit_status, 2);
    EXPECT_FALSE(loaded_pcap(uart)) << uart.err;
    run_result ethernet = run_with_loader(trace, {"e63", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(ethernet.exit_status, 2);
    EXPECT_TRUE(loaded_pcap(ethernet));
}

// A library of that name without the capture functions: both file names tried, then the message.
TEST(PcapLoadingTest, ALibraryThatDoesNotLoadFailsTheAttach) {
    unusable_pcap pcap;
    if (!pcap.ok) GTEST_SKIP() << pcap.reason;
    run_result r = run_with_loader({"LD_LIBRARY_PATH=" + pcap.dir.path}, {"e0-0212345678AB", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "Failed to load libpcap\n");
}

}  // namespace
