// kestrum-sim's command line: what it refuses, on standard error, with 2.
#include <gtest/gtest.h>

#include <string>

#include "support/process_runner.h"
#include "support/sim_fixture.h"

// Runs the simulator binary with bad argument lists and expects exit status 2, nothing on standard
// output and a given ending on standard error. A final run with --help must succeed and print the
// usage text on standard output.
TEST(SimCommandLine, RefusesBadArguments) {
    const std::string usage =
        "usage: kestrum-sim --scenario FILE [--uart | --i2c | --eth IFNAME] [--port N] [--transcript FILE] [--port-dir DIR]\n";
    std::string scenario = sim_scenario("default.json");
    struct row {
        std::vector<std::string> args;
        std::string err_ends_with;
    };
    // 99 and 256 lie just outside the accepted port range, and 1x0 shows that a number with other
    // characters in it is refused whole. A --scenario with no value after it is reported as an
    // unexpected argument, not as a missing file.
    const row rows[] = {
        {{}, "kestrum-sim: --scenario FILE is required\n"},
        {{"--uart"}, "kestrum-sim: --scenario FILE is required\n"},
        {{"--scenario", scenario, "--port", "99"}, "kestrum-sim: --port 99: expected 100 to 255\n"},
        {{"--scenario", scenario, "--port", "256"}, "kestrum-sim: --port 256: expected 100 to 255\n"},
        {{"--scenario", scenario, "--port", "1x0"}, "kestrum-sim: --port 1x0: expected 100 to 255\n"},
        {{"--scenario", scenario, "--bogus"}, "kestrum-sim: unexpected argument '--bogus'\n"},
        {{"--scenario"}, "kestrum-sim: unexpected argument '--scenario'\n"},
        {{"--scenario", scenario, "--transcript", "/nonexistent/dir/t.jsonl"},
         "kestrum-sim: transcript /nonexistent/dir/t.jsonl: No such file or directory\n"},
    };
    for (const row& r : rows) {
        run_result result = run_program(KESTRUM_SIM_BIN, r.args);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        // The subtraction below is unsigned and would wrap on shorter output, making substr throw,
        // so the length is asserted first.
        ASSERT_GE(result.err.size(), r.err_ends_with.size());
        EXPECT_EQ(result.err.substr(result.err.size() - r.err_ends_with.size()), r.err_ends_with);
    }
    run_result help = run_program(KESTRUM_SIM_BIN, {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out.substr(0, usage.size()), usage);
}
