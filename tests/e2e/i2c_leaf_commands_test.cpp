// Leaf commands over I2C through the real binary: kestrum loads the virtual
// adapter library (found through LD_LIBRARY_PATH, as a user's vendor library
// would be), which forwards every adapter call to the chip simulator's I2C
// front. What kestrum prints, byte for byte, its exit status, and the adapter
// calls and frames the simulator saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// Runs the kestrum binary against simulated chips behind a virtual I2C adapter and checks three
// things: the printed text, the exit status and the transcript the simulator recorded. A test
// builds a scenario from the shared chips plus its own i2c and fault settings, starts a fixture,
// and launches kestrum one or more times against it. Chip state lives in the simulator, so it
// carries over between runs on one fixture, while each run opens and configures the adapter
// afresh. The transcript helpers separate adapter calls from request frames, so tests can tell a
// failed open from a failed exchange.
const char CHIPS[] = R"(
  "chips": [
    { "name": "local", "identity": "C011510600000006",
      "leaves": [ { "address": "0x00000104", "value": "00112233445566778899AABBCCDDEEFF" },
                  { "address": "0x0003000A", "params": [ { "params": "0025", "value": "010203" } ] } ] },
    { "name": "remote", "mac": "0A0B0C0D0E0F", "tpg": "0001", "subsystem_id": "0x0010",
      "identity": "4012301000000000", "checksum": true,
      "leaves": [ { "address": "0x00000104", "value": "AABBCCDDEE" } ] }
  ])";

// A scenario with the chips above and the given i2c section and faults.
std::string scenario(const std::string& i2c, const std::string& faults = "[]") {
    // CHIPS is only a member of a JSON object, without outer braces; they are added here. Both
    // arguments must be complete JSON values, since they are pasted in unchecked.
    return std::string("{") + CHIPS + ", \"faults\": " + faults + ", \"i2c\": " + i2c + "}";
}

const sim_fixture_options I2C = i2c_sim_options();

// The value is the identity of the first chip, which answers when no destination is given. Its 16
// hex digits are the 8 bytes the commands ask for.
const std::string IDENTITY_OK = "ZEQ code: 00000000 (OK)\nValue: C011510600000006\n";
const std::string EXCHANGE_ERROR = "ZEQ code: FFFFFFF1 (Exchange error)\n";
// The space before the newline is part of the expected output.
const std::string TIMEOUT = "Timeout reached while receiving I2C response (500 ms elapsed) \n";

// The adapter calls of a run ("open 0", "configure 3", ...), in order.
std::vector<std::string> calls(const std::vector<transcript_entry>& transcript) {
    // Entries of other kinds, such as "request", are dropped, so a comparison covers the order of
    // adapter calls only.
    std::vector<std::string> out;
    for (const transcript_entry& e : transcript)
        if (e.kind == "call") out.push_back(e.note);
    return out;
}

size_t count_kind(const std::vector<transcript_entry>& transcript, const std::string& kind) {
    size_t n = 0;
    for (const transcript_entry& e : transcript) n += e.kind == kind ? 1 : 0;
    return n;
}

// The full call sequence of one successful session, from open to close. The close names a handle,
// not a port: 1 fits the first adapter, and a test opening another one must replace the last
// element.
std::vector<std::string> configured(int port, int bitrate) {
    return {"open " + std::to_string(port), "configure 3", "pullup 3", "target_power 3",
            "bitrate " + std::to_string(bitrate), "bus_timeout 450", "close 1"};
}

TEST(I2cLeafCommands, LeafCommandsAnswerAsOverAUart) {
    sim_fixture sim(scenario("{}"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    struct row {
        const char* what;
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // Row order matters: "read back" expects the three bytes that "set" stored in the same
    // simulator. The destination row gives the MAC, tpg and subsystem id of the second chip, whose
    // leaf holds other data than the first chip's leaf at the same address.
    const row rows[] = {
        {"identity", {"i28", "ZEQGET", "00010300", "8"}, IDENTITY_OK, 0},
        {"adapter 0 named", {"i28-0", "ZEQGET", "00010300", "8"}, IDENTITY_OK, 0},
        {"set", {"i28", "ZEQSET", "00000104", "A1B2C3"}, "ZEQ code: 00000000 (OK)\n", 0},
        {"read back", {"i28", "ZEQGET", "00000104", "3"}, "ZEQ code: 00000000 (OK)\nValue: A1B2C3\n", 0},
        {"get with parameters", {"i28", "ZEQGETP", "0003000A", "3", "0025"},
         "ZEQ code: 00000000 (OK)\nValue: 010203\n", 0},
        {"destination address", {"i28", "ZEQGET", "0A0B0C0D0E0F", "0001", "0010", "00000104", "5"},
         "ZEQ code: 00000000 (OK)\nValue: AABBCCDDEE\n", 0},
        {"leaf the chip lacks", {"i28", "ZEQGET", "00000999", "4"}, "ZEQ code: 00010062 (HostIf command not supported)\n", 2},
    };
    for (const row& r : rows) {
        sim_run run = sim.run(r.args);
        EXPECT_EQ(run.run.out, r.out) << r.what;
        EXPECT_EQ(run.run.exit_status, r.status) << r.what;
        // Even the command the chip refuses must go through the whole sequence, including the
        // close, and send exactly one request.
        EXPECT_EQ(calls(run.transcript), configured(0, 400)) << r.what;
        EXPECT_EQ(count_kind(run.transcript, "request"), 1u) << r.what;
    }
}

TEST(I2cLeafCommands, BitrateAndAdapterIndexConfigureTheAdapter) {
    sim_fixture sim(scenario(R"({"adapters": [{"port": 0}, {"port": 1, "unique_id": 99}]})"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run fast = sim.run({"/bitrate", "900", "i28", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(fast.run.out, IDENTITY_OK);
    EXPECT_EQ(calls(fast.transcript), configured(0, 900));
    // Without /bitrate the next process is back at 400, so the 900 of the run before leaves no
    // trace.
    sim_run second = sim.run({"i28-1", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(second.run.out, IDENTITY_OK);
    std::vector<std::string> expected = configured(1, 400);
    expected.back() = "close 2";  // the handle of the second adapter
    EXPECT_EQ(calls(second.transcript), expected);
}

TEST(I2cLeafCommands, PollsThroughIdleAnswersUntilTheReplyIsReady) {
    // The delay of 150 ms stays well under the 500 ms receive timeout, so the command must still
    // succeed.
    sim_fixture sim(scenario("{}", R"([{"kind": "delay", "ms": 150}])"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run run = sim.run({"i28", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(run.run.out, IDENTITY_OK);
    EXPECT_EQ(run.run.exit_status, 0);
    // Proves that the delay really took place and the reply was not there at the first poll.
    EXPECT_GE(run.run.wall_ms, 150.0);
}

TEST(I2cLeafCommands, DebugShowsTheReceivingTime) {
    sim_fixture sim(scenario("{}"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run run = sim.run({"/debug", "i28", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(run.run.exit_status, 0);
    // The measured time differs from run to run, so only the label before it is matched.
    EXPECT_NE(run.run.out.find("Response receiving time [ms]: "), std::string::npos) << run.run.out;
    EXPECT_NE(run.run.out.find(IDENTITY_OK), std::string::npos) << run.run.out;
}

TEST(I2cLeafCommands, ASlaveThatNeverAnswersTimesOut) {
    sim_fixture sim(scenario(R"({"never_ready": true})"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run run = sim.run({"i28", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(run.run.out, TIMEOUT + EXCHANGE_ERROR);
    EXPECT_EQ(run.run.exit_status, 2);
    // The lower bound sits 20 ms under the nominal 500 ms to allow for timer slack; the wide upper
    // bound only catches a run that hangs.
    EXPECT_GE(run.run.wall_ms, 480.0);
    EXPECT_LT(run.run.wall_ms, 5000.0);
}

TEST(I2cLeafCommands, AnInconsistentHeaderLengthIsIgnoredAndPollingGoesOn) {
    // A header stating 8 bytes: less than the header itself.
    sim_fixture sim(scenario(R"({"header_length": 8})"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run run = sim.run({"i28", "ZEQGET", "00010300", "8"});
    // The complaint is expected once, and then the timeout, because the rejected header does not
    // end the exchange by itself.
    EXPECT_EQ(run.run.out,
              "Inconsistent length of ZEQ Frame detected. \n"
              "Expected length is less or equal to 4096 bytes and less or equal to 4096 bytes. Actual length in ZEQ "
              "Header is 8 bytes. \n"
              "Response will be ignored. \n" +
                  TIMEOUT + EXCHANGE_ERROR);
    EXPECT_EQ(run.run.exit_status, 2);
}

TEST(I2cLeafCommands, AHeaderOfExactlySixteenBytesCompletesTheReply) {
    sim_fixture sim(scenario(R"({"header_length": 16})"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run run = sim.run({"i28", "ZEQGET", "00010300", "8"});
    // The second read is of 0 bytes and the frame ends after its header,
    // which the decoder refuses: no time-out, no length complaint.
    EXPECT_EQ(run.run.out, "ZEQ code: FFFFFFF0 (Response parse error)\n");
    EXPECT_EQ(run.run.exit_status, 2);
}

TEST(I2cLeafCommands, AFailingReadPrintsOneLinePerPassUntilTheTimeout) {
    sim_fixture sim(scenario(R"({"read_status": -9, "read_status_ms": 100})"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run run = sim.run({"i28", "ZEQGET", "00010300", "8"});
    const std::string line = "Failed to receive data. Aardvark status code: -9 \n";
    std::string out = run.run.out;
    size_t lines = 0;
    // Strips the repeated line from the front and counts it. What is left must be the ordinary
    // timeout ending, so a stray line between the repeats would show up in the comparison below.
    while (out.compare(0, line.size(), line) == 0) {
        out.erase(0, line.size());
        ++lines;
    }
    EXPECT_EQ(out, TIMEOUT + EXCHANGE_ERROR) << run.run.out;
    // With read_status_ms at 100 and a timeout of 500 ms, about five passes fit; the range from 3
    // to 6 leaves room for scheduling.
    EXPECT_GE(lines, 3u);
    EXPECT_LE(lines, 6u);
}

TEST(I2cLeafCommands, AShortWriteFailsTheExchange) {
    sim_fixture sim(scenario(R"({"short_write": 1})"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run run = sim.run({"i28", "ZEQGET", "00010300", "8"});
    // No timeout line is expected: a write that falls short ends the exchange before any wait for
    // a reply.
    EXPECT_EQ(run.run.out, "Failed to send data - Input/output error\n" + EXCHANGE_ERROR);
    EXPECT_EQ(run.run.exit_status, 2);
}

TEST(I2cLeafCommands, AnAdapterThatDoesNotOpenFailsTheCommand) {
    struct row {
        const char* what;
        std::string i2c;
        std::vector<std::string> args;
        std::string out;
    };
    // A scenario's open_status is printed unchanged, as with -5. An adapter in use and an index
    // without an adapter both give -7, and both version mismatches give -4.
    const row rows[] = {
        {"open fails", R"({"adapters": [{"port": 0, "open_status": -5}]})", {"i28", "ZEQGET", "00010300", "8"},
         "Failed to open Aardvark adapter. Return code : -5 \n"},
        {"in use by another program", R"({"adapters": [{"port": 0, "in_use": true}]})",
         {"i28", "ZEQGET", "00010300", "8"}, "Failed to open Aardvark adapter. Return code : -7 \n"},
        {"no adapter at that index", "{}", {"i28-3", "ZEQGET", "00010300", "8"},
         "Failed to open Aardvark adapter. Return code : -7 \n"},
        {"library too old", R"({"version": "0x0509050A"})", {"i28", "ZEQGET", "00010300", "8"},
         "Failed to open Aardvark adapter. Return code : -4 \n"},
        {"library needs a newer binding", R"({"version": "0x050B050B"})", {"i28", "ZEQGET", "00010300", "8"},
         "Failed to open Aardvark adapter. Return code : -4 \n"},
    };
    for (const row& r : rows) {
        sim_fixture sim(scenario(r.i2c), I2C);
        ASSERT_TRUE(sim.ok) << sim.error;
        sim_run run = sim.run(r.args);
        EXPECT_EQ(run.run.out, r.out) << r.what;
        EXPECT_EQ(run.run.exit_status, 2) << r.what;
        // Failing to open must stop the command before any frame reaches a slave.
        EXPECT_EQ(count_kind(run.transcript, "request"), 0u) << r.what;
    }
}

TEST(I2cLeafCommands, ANewerCompatibleLibraryIsAccepted) {
    // This differs from the refused 0x0509050A only in its upper half, which is higher here.
    sim_fixture sim(scenario(R"({"version": "0x0600050A"})"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    EXPECT_EQ(sim.run({"i28", "ZEQGET", "00010300", "8"}).run.out, IDENTITY_OK);
}

TEST(I2cLeafCommands, WithoutTheLibraryTheAdapterCannotOpen) {
    sim_fixture sim(scenario("{}"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    run_options no_library;
    // The empty value takes the place of the library folder that the other runs rely on.
    no_library.env = {{"LD_LIBRARY_PATH", ""}};
    sim_run run = sim.run({"i28", "ZEQGET", "00010300", "8"}, no_library);
    // A library that cannot be loaded is reported with return code 0, so 0 also means failure to
    // open, beside the negative codes.
    EXPECT_EQ(run.run.out, "Failed to load Aardvark library \nFailed to open Aardvark adapter. Return code : 0 \n");
    EXPECT_EQ(run.run.exit_status, 2);
    EXPECT_TRUE(calls(run.transcript).empty());
}

TEST(I2cLeafCommands, TheWorkingDirectoryIsNeverSearched) {
    // kestrum runs where the library lies; entries of LD_LIBRARY_PATH that
    // stand for the working directory are not followed, absolute ones are.
    sim_fixture sim(scenario("{}"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    const std::string folder = sim.i2c_library_dir;
    // Splits the folder at its last slash: "/a/lib" gives the parent "/a" and the name "lib". The
    // relative row runs in the parent, where that name would resolve to the library.
    const std::string parent = folder.substr(0, folder.rfind('/'));
    const std::string name = folder.substr(folder.rfind('/') + 1);
    const std::string not_loaded =
        "Failed to load Aardvark library \nFailed to open Aardvark adapter. Return code : 0 \n";
    struct row {
        const char* what;
        std::string cwd;
        std::string library_path;
        std::string out;
    };
    // The dynamic loader normally reads an empty entry as the working directory, hence the
    // leading, trailing and lone colons. The last row shows that such an entry is skipped without
    // ending the search, since the absolute folder after it is still used.
    const row rows[] = {
        {"no search folder", folder, "", not_loaded},
        {"a trailing empty entry", folder, "/nonexistent:", not_loaded},
        {"an empty entry alone", folder, ":", not_loaded},
        {"a dot", folder, ".", not_loaded},
        {"a relative folder", parent, name, not_loaded},
        {"an absolute folder after an empty entry", parent, ":" + folder, IDENTITY_OK},
    };
    for (const row& r : rows) {
        run_options options;
        options.env = {{"LD_LIBRARY_PATH", r.library_path}};
        options.cwd = r.cwd;
        EXPECT_EQ(sim.run({"i28", "ZEQGET", "00010300", "8"}, options).run.out, r.out) << r.what;
    }
}

TEST(I2cLeafCommands, TheLibraryBesideTheExecutableIsLoaded) {
    sim_fixture sim(scenario("{}"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir installed;
    // The copy sits in a folder of its own with the library next to it, and LD_LIBRARY_PATH is
    // empty, so only the executable's own location can lead to the library.
    std::filesystem::copy_file(KESTRUM_BIN, installed.file("kestrum"));
    std::filesystem::copy_file(sim.i2c_library_dir + "/aardvark.so", installed.file("aardvark.so"));
    run_options options;
    // The copied binary is started directly and not through the fixture, so the simulator's socket
    // has to be passed by hand.
    options.env = {{"LD_LIBRARY_PATH", ""}, {"KESTRUM_SIM_I2C_SOCKET", sim.i2c_socket}};
    run_result run = run_program(installed.file("kestrum"), {"i28", "ZEQGET", "00010300", "8"}, options);
    EXPECT_EQ(run.out, IDENTITY_OK);
    EXPECT_EQ(run.exit_status, 0);
}

TEST(I2cLeafCommands, NosendWritesNothingAndWaitsOutTheTimeout) {
    sim_fixture sim(scenario("{}"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run run = sim.run({"/nosend", "i28", "ZEQGET", "00010300", "8"});
    // Unlike a slave that never answers, /nosend prints no exchange error after the timeout, yet
    // the exit status is still 2.
    EXPECT_EQ(run.run.out, TIMEOUT);
    EXPECT_EQ(run.run.exit_status, 2);
    EXPECT_EQ(count_kind(run.transcript, "request"), 0u);
    EXPECT_GE(run.run.wall_ms, 480.0);
}

TEST(I2cLeafCommands, UartCommandsNeverLoadTheAdapterLibrary) {
    sim_fixture sim(scenario("{}"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    run_options traced;
    // With this setting the glibc loader logs the files it handles to stderr, which makes a loaded
    // library visible from outside the process.
    traced.env = {{"LD_DEBUG", "files"}};
    // A UART port that does not exist: the command fails without touching I2C.
    sim_run run = sim.run({"u255", "ZEQGET", "00010300", "8"}, traced);
    EXPECT_EQ(run.run.exit_status, 2);
    EXPECT_EQ(run.run.err.find("aardvark"), std::string::npos) << run.run.err;
    // The counter-check: the same trace must name the library for an I2C port, otherwise its
    // absence above would prove nothing.
    sim_run i2c = sim.run({"i28", "ZEQGET", "00010300", "8"}, traced);
    EXPECT_NE(i2c.run.err.find("aardvark.so"), std::string::npos);
}

TEST(I2cLeafCommands, MultiportPortsShareTheAdapterOpenedFirst) {
    // Two slaves; i30-1 names adapter 1, yet both talk through adapter 0.
    sim_fixture sim(scenario(R"({"adapters": [{"port": 0}, {"port": 1}], "slaves": ["0x28", "0x30"]})"), I2C);
    ASSERT_TRUE(sim.ok) << sim.error;
    // One destination per port, joined by a comma below; each holds its three parts separated by
    // spaces within a single argument.
    const std::string dest = "000000000000 0000 FFFF";
    sim_run run = sim.run({"i28-0,i30-1", "MULTIPORT-ZEQGET", dest + "," + dest, "00010300", "8"});
    EXPECT_EQ(run.run.out, "Requesting device i28-0:\n" + IDENTITY_OK + "Requesting device i30-1:\n" + IDENTITY_OK);
    EXPECT_EQ(run.run.exit_status, 0);
    // One open, one configuration and one close for both ports: adapter 1 is never opened,
    // although i30-1 names it.
    EXPECT_EQ(calls(run.transcript), configured(0, 400));
    // Each slave still gets its own request.
    EXPECT_EQ(count_kind(run.transcript, "request"), 2u);
}

}  // namespace
