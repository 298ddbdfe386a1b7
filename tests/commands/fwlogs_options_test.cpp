// FWLOGS's own choice of RIF log file, applied to a real (dry-run) port.
#include "commands/fwlogs.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/process_runner.h"
#include "support/transport_test_support.h"

namespace {

// init_transport() changes process-wide state, so it is reset before and after, even when an
// assertion ends the test before deinit_transport().
class FwlogsOptionsTest : public testing::Test {
protected:
    void SetUp() override { reset_transport_state(); }
    void TearDown() override { reset_transport_state(); }
};

parsed_request make_request() {
    static parsed_request request;
    // The static is cleared on each call and returned by value, so a test's changes to its copy
    // don't reach the next caller.
    memset(&request, 0, sizeof request);
    request.interrupt_pin = -1;
    request.duration_ms = -1;
    request.command = CMD_ZEQGET;
    return request;
}

TEST_F(FwlogsOptionsTest, FwlogsWithRifSourceLogsToItsOutputFile) {
    temp_dir dir;
    std::string path = dir.file("fw.cap");
    // The flags come before init_transport(), so that u4 is opened as a dry run.
    set_transport_flags(false, true);
    ASSERT_EQ(0, init_transport("u4", 0));
    parsed_request request = make_request();
    request.command = CMD_FWLOGS;
    request.log_source = 1;
    request.output_given = 1;
    // The request holds a bare pointer into path, so path must outlive its use and stay
    // unmodified.
    request.output_file = path.c_str();
    request.nosend = 1;
    FILE* file = nullptr;
    EXPECT_EQ(0, apply_transport_options(fwlogs_transport_options(request), file));
    EXPECT_NE(nullptr, file);
    EXPECT_EQ(0, access(path.c_str(), F_OK));
    EXPECT_EQ(0, deinit_transport());
}

}  // namespace
