// The library used from a C program.
#include <gtest/gtest.h>

#include "kestrum/kestrum.h"
#include "lib/c_client.h"
#include "support/sim_fixture.h"

// Runs the C client against the default simulator scenario and checks its status and the identity
// line it copied into the buffer.
TEST(LibraryFromC, ReadsTheIdentityAndSeesAZeqError) {
    sim_fixture sim(sim_scenario("default.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    char text[64] = "";
    EXPECT_EQ(c_client_identity(sim.port.c_str(), text, sizeof text), KESTRUM_OK);
    EXPECT_STREQ(text, "QP52 1.21.1  [C011510600000006]");
}
