// Automatic detection (ua) and MULTIPORT-ZEQGET over serial ports, through
// the real binary in a host view of the test's own: a private port directory
// with two simulated chips, a dead link, a terminal with nobody behind it and
// a link to something that is no terminal; the host's own serial devices
// hidden.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/host_view.h"
#include "support/log_file_records.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// Two chips share this simulator, so port u100 reaches either one, depending on the destination.
// The first has no "mac" and answers when no destination is given. The second answers at
// 020000000C03 with subsystem 20, written 0014 in hex on the command line. Both hold leaf
// 0x00000104 with different values, so a printed A1A2A3A4 or C1C2 tells which chip replied. One
// "alpha" message goes out before each reply, and the log tests count on that.
const char CHIP_A[] = R"({
  "chips": [ { "name": "a", "identity": "C011510600000006",
               "leaves": [ { "address": "0x00000104", "value": "A1A2A3A4" } ] },
             { "name": "a2", "mac": "020000000C03", "subsystem_id": 20, "identity": "4012301000000000",
               "leaves": [ { "address": "0x00000104", "value": "C1C2" } ] } ],
  "logs": { "messages": [ { "text": "alpha" } ], "before_reply": 1, "after_reply": 0 }
})";

// Has the same identity as the second chip of CHIP_A, so both print as ID_B. Only the leaf value,
// B1B2 against C1C2, and the port name tell them apart.
const char CHIP_B[] = R"({
  "chips": [ { "name": "b", "identity": "4012301000000000",
               "leaves": [ { "address": "0x00000104", "value": "B1B2" } ] } ],
  "logs": { "messages": [ { "text": "beta" } ], "before_reply": 1, "after_reply": 0 }
})";

// These strings are joined into whole expected outputs and compared exactly, so trailing spaces
// and newlines count.
const std::string OK = "ZEQ code: 00000000 (OK)\n";
// Printed when a port opens but no reply comes, and also in a dry run, where no request is sent
// that could be answered.
const std::string TIMEOUT = "Timeout reached while receiving RIF response (500 ms elapsed) \n";
const std::string EXCHANGE_ERROR = "ZEQ code: FFFFFFF1 (Exchange error)\n";
// The two spaces before the bracket are intended: the field that reads TX in ID_B is empty here.
const std::string ID_A = "QP52 1.21.1  [C011510600000006]\n";
const std::string ID_B = "QN41 1.35.0 TX [4012301000000000]\n";

// A pseudo-terminal that nobody answers on.
struct silent_terminal {
    // -1 means no terminal was opened, and the destructor then has nothing to close.
    int master = -1;
    std::string device;
    // The path of the other end can be used only after grantpt and unlockpt have succeeded. A
    // failure at any step leaves device empty instead of throwing, so users must assert on device
    // before linking it. O_NOCTTY keeps the terminal from becoming the controlling terminal of the
    // test process.
    silent_terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            device = ptsname(master);
        }
    }
    // Closing the master hangs up the other end, so the object has to outlive every run that uses
    // its device.
    ~silent_terminal() {
        if (master >= 0) close(master);
    }
};

// Each comparison adds 0 or 1. Only entries travelling towards the simulator count, so replies and
// log messages do not disturb the number.
size_t requests_in(const std::vector<transcript_entry>& transcript) {
    size_t n = 0;
    for (const transcript_entry& e : transcript) n += e.dir == "in" && e.kind == "request";
    return n;
}

// The ports of the private port directory:
//   u100, u101  simulated chips
//   u102        a link whose target is gone (not listed)
//   u103        a terminal with no chip behind it
//   u104        a link to a plain file (listed, does not open)
class SerialHost : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the simulators go before the port directory they
    // were given. Keep ports declared ahead of a and b.
    private_port_directory ports;
    temp_dir stage;
    temp_dir files;
    silent_terminal silent;
    // Created in SetUp rather than in a constructor because the ASSERT macros need a function that
    // returns void.
    std::unique_ptr<sim_fixture> a, b;
    host_view view;

    // A failed ASSERT here keeps the test body from running, so the tests may use a and b without
    // checking them again.
    void SetUp() override {
        a = std::make_unique<sim_fixture>(CHIP_A, sim_fixture_options{{"--port", "100"}, ports.path});
        b = std::make_unique<sim_fixture>(CHIP_B, sim_fixture_options{{"--port", "101"}, ports.path});
        ASSERT_TRUE(a->ok) << a->error;
        ASSERT_TRUE(b->ok) << b->error;
        ASSERT_FALSE(silent.device.empty());
        ports.link(102, files.file("gone"));
        ports.link(103, silent.device);
        write_file_bytes(files.file("plain"), "");
        // The target exists, so the port is listed, but it has no terminal settings to read. That
        // gives the line "Failed to get Comm State" at the end of the ua outputs, which names no
        // port.
        ports.link(104, files.file("plain"));
        view.hide_host_serial_ports(stage.path).port_directory(ports.path);
    }

    // Runs kestrum in the host view; the simulators have handled all it sent
    // when this returns.
    run_result run(const std::vector<std::string>& args) {
        // Marks where each transcript stands before the run, so that a_seen and b_seen return the
        // entries of the latest run only. A test with several runs must look at them before it
        // starts the next one.
        a_from = a->transcript_size();
        b_from = b->transcript_size();
        run_result r = view.run_kestrum(args);
        // Without waiting here, a request still in flight could be missing from the transcript and
        // the counts would vary. EXPECT is used because ASSERT cannot return from a function that
        // has a result.
        EXPECT_TRUE(a->sync());
        EXPECT_TRUE(b->sync());
        return r;
    }
    std::vector<transcript_entry> a_seen() const { return a->transcript(a_from); }
    std::vector<transcript_entry> b_seen() const { return b->transcript(b_from); }

private:
    size_t a_from = 0, b_from = 0;
};

// A macro, since GTEST_SKIP returns from the function it stands in; inside a helper it would leave
// only the helper. Use it right after the first run, before any check of the output, because a
// host that cannot provide the view would fail those checks.
#define SKIP_WITHOUT_HOST_VIEW(r) \
    if (host_view_unavailable(r)) GTEST_SKIP() << (r).err

// The status is 0 although two of the four listed ports gave nothing: chips were found and their
// gets ended with OK. For u103 the timeout line comes first, because the wait is over before the
// verdict on the port is printed.
TEST_F(SerialHost, UaAsksEveryListedPortInListingOrder) {
    const run_result r = run({"ua", "ZEQGET", "00000104", "8"});
    SKIP_WITHOUT_HOST_VIEW(r);
    EXPECT_EQ(r.out, "u100 (com100) - " + ID_A + OK + "Value: A1A2A3A4\n" +
                         "u101 (com101) - " + ID_B + OK + "Value: B1B2\n" +
                         TIMEOUT + "u103 (com103) - Nothing detected (Failed to get FW info) \n" +
                         "Failed to get Comm State \n");
    EXPECT_EQ(r.exit_status, 0);
    // Two requests per chip: the identity read that fills the "u100 (com100) - " line, then the
    // get itself.
    EXPECT_EQ(requests_in(a_seen()), 2u);
    EXPECT_EQ(requests_in(b_seen()), 2u);
}

// The cases share one pair of simulators. The set in the second case writes to leaf 00000104, so a
// case added after it should not expect the original values there.
TEST_F(SerialHost, UaAddressesTheGivenDestinationAndRunsEveryMode) {
    struct mode_case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        int exit_status;
    };
    // In the first case the destination also applies to the identity read: u100 shows ID_B, the
    // identity of the second chip behind it, and u101 times out although its chip works. In the
    // last case both chips are identified, yet the status is 2, so detection alone is not enough
    // for success.
    const std::vector<mode_case> cases = {
        {"get at a destination only one port has: one chip among silent ports",
         {"ua", "ZEQGET", "020000000C03", "0000", "0014", "00000104", "8"},
         "u100 (com100) - " + ID_B + OK + "Value: C1C2\n" + TIMEOUT +
             "u101 (com101) - Nothing detected (Failed to get FW info) \n" + TIMEOUT +
             "u103 (com103) - Nothing detected (Failed to get FW info) \n" + "Failed to get Comm State \n",
         0},
        {"set, then a failing get: result lines of every chip, status 0",
         {"ua", "ZEQSET", "00000104", "0102"},
         "u100 (com100) - " + ID_A + OK + "u101 (com101) - " + ID_B + OK + TIMEOUT +
             "u103 (com103) - Nothing detected (Failed to get FW info) \n" + "Failed to get Comm State \n",
         0},
        {"get of an unknown leaf: chips detected, but no request ended with OK",
         {"ua", "ZEQGET", "12345678", "8"},
         "u100 (com100) - " + ID_A + "ZEQ code: 00010062 (HostIf command not supported)\n" + "u101 (com101) - " +
             ID_B + "ZEQ code: 00010062 (HostIf command not supported)\n" + TIMEOUT +
             "u103 (com103) - Nothing detected (Failed to get FW info) \n" + "Failed to get Comm State \n",
         2},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run(c.args);
        SKIP_WITHOUT_HOST_VIEW(r);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, c.exit_status);
    }
}

// /interrupt-pin is refused on every port that opens: each is closed unasked,
// and the run fails as a single-port run does. A dry run takes the option, and
// fails as every dry run of automatic detection does: nothing was set or read.
TEST_F(SerialHost, UaWithInterruptPinFailsOutsideADryRun) {
    const std::string refused = "Interrupts aren't supported on current platform...\n";
    run_result r = run({"/interrupt-pin", "6", "ua", "ZEQGET", "00000104", "8"});
    SKIP_WITHOUT_HOST_VIEW(r);
    // Three refusals, for u100, u101 and u103, the ports that open. u104 fails earlier, when its
    // terminal state is read, so it prints its own message instead. The zero counts below show
    // that not even the identity was asked for.
    EXPECT_EQ(r.out, refused + refused + refused + "Failed to get Comm State \n");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(requests_in(a_seen()), 0u);
    EXPECT_EQ(requests_in(b_seen()), 0u);

    // A search with rfind from position 0 can match only at the start, so this checks how the
    // output begins and leaves the lines of the later ports open.
    r = run({"/nosend", "/interrupt-pin", "6", "ua", "ZEQGET", "00000104", "8"});
    EXPECT_EQ(r.out.rfind(refused + TIMEOUT + "u100 (com100) - Nothing detected (Failed to get FW info) \n", 0), 0u)
        << r.out;
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(requests_in(a_seen()), 0u);
    EXPECT_EQ(requests_in(b_seen()), 0u);
}

// All ports write to one file. If it were emptied again for each port, only the "beta" messages
// would remain, and if it were never emptied, the old text would still be in front of the records.
TEST_F(SerialHost, UaWithOneRifLogFileKeepsTheRecordsOfEveryPort) {
    const std::string path = files.file("rif.log");
    write_file_bytes(path, "left from before");
    const run_result r = run({"/rif-log-file", path, "ua", "ZEQGET", "00000104", "8"});
    SKIP_WITHOUT_HOST_VIEW(r);
    EXPECT_EQ(r.exit_status, 0);
    std::vector<log_record> records;
    std::string why;
    ASSERT_TRUE(read_records(read_file_bytes(path), records, why)) << why;
    std::vector<std::string> messages;
    for (const log_record& rec : records) messages.emplace_back(rec.message.begin(), rec.message.end());
    // One log message before each of the two replies of each chip, in port order.
    EXPECT_EQ(messages, (std::vector<std::string>{"alpha", "alpha", "beta", "beta"}));
}

// /dev/full can be opened, but every write to it fails as if the disk were full. So the trouble
// shows up only when records are saved: both chips are still identified, yet the status becomes 2.
// The lines are searched for one by one, which leaves the place of the error message open.
TEST_F(SerialHost, UaFailsWhenLogRecordsCannotBeSaved) {
    const run_result r = run({"/rif-log-file", "/dev/full", "ua", "ZEQGET", "00000104", "8"});
    SKIP_WITHOUT_HOST_VIEW(r);
    EXPECT_NE(r.out.find("u100 (com100) - " + ID_A), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("u101 (com101) - " + ID_B), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Failed to save RIF log "), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_status, 2);
}

// With no chip reached, a script must see that nothing was done: status 2,
// the printed lines as before.
TEST(SerialHostEmpty, UaWithNothingAnsweringEndsWithTwo) {
    private_port_directory ports;
    temp_dir stage;
    silent_terminal silent;
    ASSERT_FALSE(silent.device.empty());
    host_view view;
    view.hide_host_serial_ports(stage.path).port_directory(ports.path);

    // With an empty port directory nothing at all is printed, so the exit status is the only sign
    // of failure.
    run_result r = view.run_kestrum({"ua", "ZEQGET", "00010300", "8"});
    SKIP_WITHOUT_HOST_VIEW(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 2);

    // The link is added after the view was set up, and the next run must still find it.
    ports.link(120, silent.device);
    r = view.run_kestrum({"ua", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.out, TIMEOUT + "u120 (com120) - Nothing detected (Failed to get FW info) \n");
    EXPECT_EQ(r.exit_status, 2);
    r = view.run_kestrum({"ua", "ZEQSET", "00000104", "01"});
    EXPECT_EQ(r.out, TIMEOUT + "u120 (com120) - Nothing detected (Failed to get FW info) \n");
    EXPECT_EQ(r.exit_status, 2);

    // A dry run sends nothing, so no port gets past its identity read.
    r = view.run_kestrum({"/nosend", "ua", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.out, TIMEOUT + "u120 (com120) - Nothing detected (Failed to get FW info) \n");
    EXPECT_EQ(r.exit_status, 2);
}

// ---- MULTIPORT-ZEQGET ---------------------------------------------------------

const std::string DEST_A = "000000000000 0000 FFFF";
// One argument with spaces inside; commas join several of them into a list. The final 0014 is hex
// for the subsystem_id 20 of the second chip in CHIP_A.
const std::string DEST_A2 = "020000000C03 0000 0014";

// Ports and destinations are paired by position: "u101,u100" with DEST_A and DEST_A2 asks the chip
// of u101 first, then the second chip behind u100. Unlike ua there is no identity read, so a port
// that is asked gets exactly one request.
TEST_F(SerialHost, MultiportReadsOneLeafFromEveryPort) {
    struct multiport_case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        int exit_status;
        size_t a_requests, b_requests;
    };
    // All ports are opened before the first request: with u105 missing, u100 is not asked either.
    // Once asking has begun, a silent port does not take back values already printed, but it turns
    // the status to 2, where ua would still end with 0. The size limit is tested on both sides:
    // 4068 is sent, 4069 is refused with no request.
    const std::vector<multiport_case> cases = {
        {"two chips behind two ports",
         {"u100,u101", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A, "00000104", "8"},
         "Requesting device u100:\n" + OK + "Value: A1A2A3A4\n" + "Requesting device u101:\n" + OK +
             "Value: B1B2\n",
         0, 1, 1},
        {"two destinations behind one port's simulator and another port",
         {"u101,u100", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A2, "00000104", "2"},
         "Requesting device u101:\n" + OK + "Value: B1B2\n" + "Requesting device u100:\n" + OK + "Value: C1C2\n", 0,
         1, 1},
        {"a dead second port: the first value is still printed",
         {"u100,u103", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A, "00000104", "8"},
         "Requesting device u100:\n" + OK + "Value: A1A2A3A4\n" + "Requesting device u103:\n" + TIMEOUT +
             EXCHANGE_ERROR,
         2, 1, 0},
        {"a failing first port: the second is still asked",
         {"u100,u101", "MULTIPORT-ZEQGET", DEST_A2 + "," + DEST_A, "00000104", "8"},
         "Requesting device u100:\n" + OK + "Value: C1C2\n" + "Requesting device u101:\n" + OK + "Value: B1B2\n", 0,
         1, 1},
        {"a port that does not open: nothing is asked",
         {"u100,u105", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A, "00000104", "8"}, "Failed to open port 'COM105' \n",
         2, 0, 0},
        {"the same port twice", {"u100,u100", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A, "00000104", "8"},
         "Cannot allocate transport devIdx 0x80000064 because it is already allocated\n", 2, 0, 0},
        {"size 4069: refused before anything is sent",
         {"u100,u101", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A, "00000104", "4069"},
         "Requested data size 4069 is bigger than available buffer 4068 bytes\n", 2, 0, 0},
        {"size 4068 is asked", {"u100", "MULTIPORT-ZEQGET", DEST_A, "00000104", "4068"},
         "Requesting device u100:\n" + OK + "Value: A1A2A3A4\n", 0, 1, 0},
        {"an automatic-detection word names no port", {"u100,ua", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A,
                                                        "00000104", "8"},
         "Cannot parse port name 'ua'\n", 2, 0, 0},
        {"/interrupt-pin", {"/interrupt-pin", "3", "u100,u101", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A,
                            "00000104", "8"},
         "Interrupt is supported only for default transport initialized with init_transport()\n", 2, 0, 0},
        {"/nosend: no result lines, nothing sent",
         {"/nosend", "u100,u101", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A, "00000104", "8"},
         "Requesting device u100:\n" + TIMEOUT + "Requesting device u101:\n" + TIMEOUT, 2, 0, 0},
        {"/nosend with /interrupt-pin: the message per port, then the dry run",
         {"/nosend", "/interrupt-pin", "3", "u100,u101", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A, "00000104", "8"},
         "Interrupt is supported only for default transport initialized with init_transport()\n"
         "Interrupt is supported only for default transport initialized with init_transport()\n"
         "Requesting device u100:\n" +
             TIMEOUT + "Requesting device u101:\n" + TIMEOUT,
         2, 0, 0},
    };
    for (const multiport_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run(c.args);
        SKIP_WITHOUT_HOST_VIEW(r);
        // A run that was cut off has incomplete output, so the test stops here instead of
        // comparing it.
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(requests_in(a_seen()), c.a_requests);
        EXPECT_EQ(requests_in(b_seen()), c.b_requests);
    }
    // Every run closed its ports: both answer again.
    const run_result r = run({"u100,u101", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A, "00010300", "8"});
    // The two chip descriptions set no value for leaf 00010300, so only the status is compared.
    // One port without an answer would make it 2, as in the dead-port case above.
    EXPECT_EQ(r.exit_status, 0);
}

// A request count of zero cannot tell a port that was opened and left unused from one that was
// never opened. This test therefore looks for "open" entries in both transcripts.
TEST_F(SerialHost, MultiportDryRunOpensNothing) {
    const run_result r = run({"/nosend", "u100,u101", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A, "00000104", "8"});
    SKIP_WITHOUT_HOST_VIEW(r);
    for (const auto& seen : {a_seen(), b_seen()}) {
        for (const transcript_entry& e : seen) EXPECT_NE(e.kind, "open");
    }
}

// The port name is appended to the given path, as in "riflog.cap-u100". Each file holds a single
// record, because each port gets one request and the simulator sends one message before the reply.
TEST_F(SerialHost, MultiportWritesOneRifLogFilePerPort) {
    const std::string path = files.file("riflog.cap");
    const run_result r = run({"/rif-log-file", path, "u100,u101", "MULTIPORT-ZEQGET", DEST_A + "," + DEST_A,
                              "00000104", "8"});
    SKIP_WITHOUT_HOST_VIEW(r);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file_bytes(path), "") << "only the per-port files are written";
    for (const auto& [port, text] : {std::pair{"u100", "alpha"}, std::pair{"u101", "beta"}}) {
        SCOPED_TRACE(port);
        std::vector<log_record> records;
        std::string why;
        ASSERT_TRUE(read_records(read_file_bytes(path + "-" + port), records, why)) << why;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(std::string(records[0].message.begin(), records[0].message.end()), text);
    }

    // The per-port name must fit in 260 bytes with its terminating zero.
    const std::string base = files.file("");
    for (const size_t length : {259u, 260u}) {
        SCOPED_TRACE(length);
        // The suffix "-u100" has 5 characters, so the option value is 254 or 255 long and the full
        // name 259 or 260. With the terminating zero, 259 just fits in 260 bytes and 260 does not.
        // The subtraction is unsigned, so the temporary directory's path must stay shorter than
        // these lengths.
        const std::string log = base + std::string(length - base.size() - std::string("-u100").size(), 'x');
        const run_result l = run({"/rif-log-file", log, "u100", "MULTIPORT-ZEQGET", DEST_A, "00000104", "8"});
        EXPECT_EQ(l.out, "Requesting device u100:\n" + OK + "Value: A1A2A3A4\n");
        EXPECT_EQ(l.exit_status, 0);
        // A name that is too long leaves no file behind, while the output and the status stay the
        // same as for one that fits.
        EXPECT_EQ(access((log + "-u100").c_str(), F_OK) == 0, length == 259u);
    }

    // A file that cannot be created: the message, and the port works without it.
    const std::string missing = files.file("missing/rif.log");
    const run_result m = run({"/rif-log-file", missing, "u100", "MULTIPORT-ZEQGET", DEST_A, "00000104", "8"});
    // This message ends in a carriage return and a newline, unlike the other lines compared here.
    // The status stays 0, since only the log is lost and the value was read.
    EXPECT_EQ(m.out, "Failed to open file '" + missing + "-u100' for write. Errno 2 'No such file or directory'\r\n" +
                         "Requesting device u100:\n" + OK + "Value: A1A2A3A4\n");
    EXPECT_EQ(m.exit_status, 0);
}

}  // namespace
