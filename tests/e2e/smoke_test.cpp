#include <gtest/gtest.h>

#include "support/process_runner.h"

// The binary starts, and a command line without a keyword is refused with 255.
TEST(Smoke, NoArgumentsExitsWith255) {
    run_result r = run_kestrum({});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 255);
}
