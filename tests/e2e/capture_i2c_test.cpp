// The capture commands on an I2C port (the virtual adapter and the
// simulator's I2C front): the RIF stream is a UART's alone, so MONITOR and the
// RIF source are refused once the port has opened, while the leaf source and
// TBALOGS work without any RIF receive or RIF statistics.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e/capture_test_support.h"
#include "support/capture_file.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// One chip behind an I2C port, holding a single history message and a single recording. The leaf
// capture and the TBALOGS run below take their expected counts from these two entries, so adding
// another of either here changes what those runs must print.
const std::string SCENARIO = R"({ "i2c": {}, "chips": [ { "identity": "C011510600001A06",
    "log_history": { "messages": [ {"text": "over i2c"} ] },
    "tba": { "recordings": [ { "width": 1, "data": "0102030405060708" } ] } } ] })";

TEST(CaptureOverI2c, RifStreamRefusedLeavesWork) {
    sim_fixture sim(SCENARIO, i2c_sim_options());
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string cap = files.file("f.cap");

    // The line parses and its handler refuses it, hence status 2 and no usage text.
    sim_run monitor = sim.run({"i28", "MONITOR", "/duration", "1"});
    EXPECT_EQ(2, monitor.run.exit_status);
    EXPECT_EQ("Error: current connection 'i28' does not support 'rif' logs. Consider to use UART port or FWLOGS "
              "command instead.\n",
              monitor.run.out);

    sim_run rif = sim.run({"i28", "FWLOGS", "/source", "rif", "/o", cap});
    EXPECT_EQ(2, rif.run.exit_status);
    EXPECT_EQ("Error: current connection 'i28' does not support 'rif' logs source. Consider to use UART port or "
              "'leaf' source instead.\n",
              rif.run.out);

    sim_run leaf = sim.run({"i28", "FWLOGS", "/source", "leafhist", "/o", cap});
    EXPECT_EQ(0, leaf.run.exit_status);
    const std::string bytes = read_file_bytes(cap);
    // The statistics are compared with the size of the file on disk, so a count that differs from
    // what was written fails.
    EXPECT_EQ("Starting FW log capture to file '" + cap + "' from leaf 0001070a\r\nFW log statistics: received 1 log "
              "entities (" + std::to_string(bytes.size()) + " log bytes)\n",
              leaf.run.out);
    capture_contents file = decode_capture(bytes);
    ASSERT_EQ(1u, file.records.size());
    EXPECT_EQ("over i2c", text_of(file.records[0].message));

    const std::string tba = files.file("tba.txt");
    // A RIF log file is named although the port carries no RIF stream, and the run must still
    // succeed. The pattern has to match the whole output and its dots do not cross line ends, so
    // an extra statistics line fails the match.
    sim_run tbalogs = sim.run({"/rif-log-file", files.file("rif.cap"), "i28", "TBALOGS", "/o", tba});
    EXPECT_EQ(0, tbalogs.run.exit_status);
    EXPECT_TRUE(std::regex_match(tbalogs.run.out,
                                 std::regex("Starting TBA log capture .*\r\n"
                                            "Warning: skipping TBA configuration because it was not specified.\n"
                                            "1 out of 1 iterations achieved\r\n"
                                            "TBA log statistics: received 1 log entities \\(20 log bytes\\).*\n")))
        << tbalogs.run.out;
    // The first row is 24 hex digits, or 12 bytes, and the 8 recorded bytes follow four to a row:
    // 12 + 8 gives the 20 log bytes reported above.
    EXPECT_EQ("000000001000000000000000\n01020304\n05060708\n", read_file_bytes(tba));
}

}  // namespace
