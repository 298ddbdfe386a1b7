// kestrum-logdump as a user runs it: the listing of a capture that MONITOR
// made, --raw for pipes, and the exit statuses.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/capture_file.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

const std::string RECORDED = std::string(KESTRUM_TEST_DATA_DIR) + "/logdump/recorded/";

run_result logdump(const std::vector<std::string>& args) { return run_program(KESTRUM_LOGDUMP_BIN, args); }

TEST(Logdump, ListsACaptureThatMonitorMade) {
    sim_fixture sim(R"({ "logs": { "messages": [ { "text": "hello" }, "1B00" ], "rate": 50 } })");
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("rif.cap");
    sim_run r = sim.run({"/rif-log-file", cap, sim.port, "MONITOR", "/duration", "1"});
    ASSERT_EQ(0, r.run.exit_status);
    capture_contents file = decode_capture(read_file_bytes(cap));
    ASSERT_GE(file.records.size(), 10u);

    run_result listed = logdump({cap});
    EXPECT_EQ(0, listed.exit_status);
    std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (5 68656C6C6F "hello"|2 1B00)\n)");
    size_t lines = 0;
    for (std::sregex_iterator it(listed.out.begin(), listed.out.end(), line), end; it != end; ++it) ++lines;
    EXPECT_EQ(file.records.size(), lines);

    run_result raw = logdump({"--raw", cap});
    EXPECT_EQ(0, raw.exit_status);
    std::string messages;
    for (const capture_entry& e : file.records) messages.append(e.message.begin(), e.message.end());
    EXPECT_EQ(messages, raw.out);
}

TEST(Logdump, ExitStatuses) {
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } rows[] = {
        {{RECORDED + "clean.cap"}, 0, "", ""},
        {{RECORDED + "damaged.cap"}, 1, "", ""},
        {{"--raw", RECORDED + "damaged.cap"}, 1, "firstsecondthird",
         "offset 0: 2 bytes outside any record\n"},
        {{RECORDED + "no-such-file.cap"}, 2, "", "kestrum-logdump: cannot open '" + RECORDED + "no-such-file.cap'"},
        {{}, 2, "", "usage: kestrum-logdump [--raw] FILE\n"},
        {{"a", "b"}, 2, "", "usage: kestrum-logdump [--raw] FILE\n"},
    };
    for (const row& r : rows) {
        run_result got = logdump(r.args);
        EXPECT_EQ(r.status, got.exit_status);
        if (!r.out.empty()) {
            EXPECT_EQ(r.out, got.out);
        }
        if (!r.err.empty()) {
            EXPECT_EQ(0u, got.err.find(r.err)) << got.err;
        }
    }
}

}  // namespace
