#include <gtest/gtest.h>

#include <string>

#include "support/process_runner.h"

// A message that echoes a very long argument is printed whole, with its line
// end, and the banner that follows starts on a line of its own.
TEST(LongMessage, IsPrintedWhole) {
    const std::string option = "/" + std::string(20000, 'x');
    run_result r = run_kestrum({option, "u4", "ZEQGET", "00000104", "255"});
    EXPECT_EQ(r.exit_status, 255);
    const std::string expected = "Failed to parse argument '" + option + "'\nSDK version: 1.0.0.57 \n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
}
