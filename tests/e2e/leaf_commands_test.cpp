// ZEQGET, ZEQGETP and ZEQSET through the real binary against the chip
// simulator on a pseudo-terminal: what kestrum prints, byte for byte, its exit
// status, and the frames that went over the wire.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/log_file_records.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// Two chips: "local" at the default destination and "remote" at MAC
// 020000000C03, TPG 0000, subsystem 20; "summed" adds a checksum byte to its
// replies. Leaves 03xx answer with device errors, leaves 04xx with faults.
const char SCENARIO[] = R"({
  "chips": [
    { "name": "local", "identity": "C011510600000006",
      "leaves": [
        { "address": "0x00000104", "value": "00112233445566778899AABBCCDDEEFF" },
        { "address": "0x00000105", "value": "1B1B001B" },
        { "address": "0x00000106", "value": "0102030405060708", "return_all": true },
        { "address": "0x00000107", "value": "01", "set_reply": "5A5B" },
        { "address": "0x00000307", "value": "01", "set_reply": "5A5B", "override": { "status": 99 } },
        { "address": "0x0003000A", "params": [ { "params": "0025", "value": "010203" },
                                               { "params": "0026", "value": "" } ] },
        { "address": "0x00000301", "value": "AABB", "override": { "status": 99 } },
        { "address": "0x00000302", "value": "AABB", "override": { "result": 3 } },
        { "address": "0x00000303", "value": "AABB", "override": { "status": 5 } },
        { "address": "0x00000304", "value": "0011223344556677", "override": { "drop_bytes": 1, "data_length": 8 } },
        { "address": "0x00000305", "value": "0011223344556677", "override": { "drop_bytes": 8, "data_length": 8 } },
        { "address": "0x00000306", "value": "AABB", "override": { "reply_leaf": "0x12345678" } },
        { "address": "0x00000401", "value": "0011223344556677" },
        { "address": "0x00000402", "value": "0011223344556677" },
        { "address": "0x00000403", "value": "0011223344556677" },
        { "address": "0x00000404", "value": "0011223344556677" },
        { "address": "0x00000405", "value": "0011223344556677" },
        { "address": "0x00000406", "value": "0011223344556677" },
        { "address": "0x00000407", "value": "0011223344556677" },
        { "address": "0x00000408", "value": "0011223344556677" },
        { "address": "0x00000409", "value": "0011223344556677" },
        { "address": "0x0000040A", "value": "0011223344556677" }
      ] },
    { "name": "remote", "mac": "020000000C03", "tpg": "0000", "subsystem_id": 20, "identity": "4012301000000000",
      "leaves": [ { "address": "0x00000104", "value": "CAFE" } ] },
    { "name": "summed", "mac": "020000000C04", "tpg": "0000", "subsystem_id": 20, "checksum": true,
      "identity": "C011510600001A06",
      "leaves": [ { "address": "0x00000107", "value": "01", "set_reply": "5A5B" } ] }
  ],
  "faults": [
    { "kind": "no_reply", "leaf": "0x00000401" },
    { "kind": "truncate", "leaf": "0x00000402", "size": 35 },
    { "kind": "wrong_start", "leaf": "0x00000403", "byte": 127 },
    { "kind": "corrupt", "leaf": "0x00000404", "offset": 25, "byte": 1 },
    { "kind": "unknown_escape", "leaf": "0x00000405", "offset": 35, "byte": 65 },
    { "kind": "oversize", "leaf": "0x00000406", "size": 4100 },
    { "kind": "garbage", "leaf": "0x00000407", "bytes": "55AA0102" },
    { "kind": "delay", "leaf": "0x00000408", "ms": 200 },
    { "kind": "garbage", "leaf": "0x00000409", "bytes": "1B" },
    { "kind": "garbage", "leaf": "0x0000040A",
      "bytes": "1BA2 7E000000000000000006 01D1 00FFFF00 0000000D 0000040A 0001 0064 EE 1BB0" }
  ]
})";

// Both messages are sent ahead of the reply and none after it. The second one contains a 1B, the
// escape byte, so that a test can follow how it is stored in the log file.
const char LOGS_SCENARIO[] = R"({
  "chips": [ { "name": "local", "identity": "C011510600000006" } ],
  "logs": { "messages": [ { "text": "boot ok" }, { "hex": "011B02" } ], "before_reply": 2, "after_reply": 0 }
})";

// The status line that opens the output of a successful command. A value line follows it only when
// the reply brings data, so cases without data expect OK alone.
const std::string OK = "ZEQ code: 00000000 (OK)\n";
// The space before the newline is part of the output, which the tables compare whole. After a
// frame was sent, this line is followed by EXCHANGE_ERROR; in a dry run with /nosend it stands
// alone.
const std::string TIMEOUT = "Timeout reached while receiving RIF response (500 ms elapsed) \n";
const std::string EXCHANGE_ERROR = "ZEQ code: FFFFFFF1 (Exchange error)\n";
const std::string PARSE_ERROR = "ZEQ code: FFFFFFF0 (Response parse error)\n";

// Two uppercase digits per byte and no separators, the same form as the frame literals, so frames
// can be compared as strings. For example, the byte 0x0C gives "0C", with its leading zero, and an
// empty vector gives an empty string.
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// Directions are seen from the simulator, so "in" is what kestrum sent. Frames keep the order of
// the transcript, and entries of another kind are passed over.
std::vector<std::string> requests_of(const sim_run& r) {
    std::vector<std::string> frames;
    for (const transcript_entry& e : r.transcript) {
        if (e.dir == "in" && e.kind == "request") frames.push_back(hex(e.bytes));
    }
    return frames;
}

// The counterpart of requests_of: frames the simulator sent back as responses. Without their kind
// check, other outgoing entries would be counted as replies.
std::vector<std::string> responses_of(const sim_run& r) {
    std::vector<std::string> frames;
    for (const transcript_entry& e : r.transcript) {
        if (e.dir == "out" && e.kind == "response") frames.push_back(hex(e.bytes));
    }
    return frames;
}

// Replaces the port word placeholder "PORT" in a case's arguments.
std::vector<std::string> with_port(const std::vector<std::string>& args, const std::string& port) {
    std::vector<std::string> out;
    // The port is known only once the fixture has started its simulator, while the case tables are
    // plain data, hence the placeholder. Only an argument that equals "PORT" as a whole is
    // replaced.
    for (const std::string& a : args) out.push_back(a == "PORT" ? port : a);
    return out;
}

// One run of kestrum and what must come of it. The name goes into the failure trace, because the
// cases of a table share the same assertions.
struct leaf_case {
    const char* name;
    std::vector<std::string> args;
    // Compared byte for byte, trailing spaces and newlines included.
    std::string out;
    int exit_status;
    std::string request;  // the frame that went over the wire; empty: nothing checked
};

// googletest builds a new fixture object for each test, so each test starts with a fresh simulator
// and the leaf values of SCENARIO. Within one test the simulator stays the same from run to run,
// so a value written by one case is what the next case reads.
class LeafCommands : public testing::Test {
protected:
    sim_fixture sim{SCENARIO};
    // A fatal failure here keeps the test body from running, so no test works with a port that was
    // never set up.
    void SetUp() override { ASSERT_TRUE(sim.ok) << sim.error; }

    // Runs the cases in table order against the same simulator, one kestrum process per case. The
    // EXPECT checks let the table continue, while a failed ASSERT leaves this function and skips
    // the remaining cases. It does not end the test that called it, so code after run_cases still
    // runs.
    void run_cases(const std::vector<leaf_case>& cases) {
        for (const leaf_case& c : cases) {
            SCOPED_TRACE(c.name);
            const sim_run r = sim.run(with_port(c.args, sim.port));
            // Checked first, since the output and exit status of a run that had to be stopped
            // would only produce misleading differences.
            ASSERT_FALSE(r.run.timed_out);
            EXPECT_EQ(r.run.out, c.out);
            EXPECT_EQ(r.run.exit_status, c.exit_status);
            // An empty request means that the wire is not looked at, not that it stayed silent. A
            // test that needs silence has to check requests_of itself, as NosendSendsNothing does.
            if (!c.request.empty()) {
                const std::vector<std::string> frames = requests_of(r);
                // Must be fatal because frames[0] is read next. Requiring exactly one frame also
                // catches a command that sends its request twice.
                ASSERT_EQ(frames.size(), 1u);
                EXPECT_EQ(frames[0], c.request);
            }
        }
    }
};

// The upper 12 bits of 01C1 are the length of the whole frame: 0x1C = 28 bytes. After the
// destination's FFFF come the kind of request (00 in the last byte of 000000), the length 000C,
// the leaf 00000104 and the requested size 00FF = 255. Frames are written here without their
// escape framing.
const std::string GET_104 = "7E00000000000000000401C100FFFF000000000C0000010400FF0000";
// Kind 02. The parameters add four bytes to a plain get, their length 0002 and the value 0025, so
// both lengths grow by four: the frame from 28 to 32 (0x20, in 0201) and the inner one from 12 to
// 16 (0010).
const std::string GETP_3000A = "7E000000000000000004020100FFFF00000200100003000A0003000000020025";
// Kind 01. Here 0006 is the number of data bytes that follow rather than a requested size. Six
// bytes bring the frame to 34 (0x22, in 0221) and the inner length to 18 (0012).
const std::string SET_104 = "7E000000000000000004022100FFFF00000100120000010400060000AABBCCDDEEFF";

// The order of the cases matters because they share leaf 00000104. It starts with 16 bytes, then
// ZEQSET replaces them with AABBCCDDEEFF, then with 0102, then with nothing, and the last get
// finds it empty. Moving a get across a set changes the value it must expect.
TEST_F(LeafCommands, GetGetWithParametersAndSet) {
    // Leaf 00000106 returns all of its 8 bytes even when 3 are requested, so printing 010203 shows
    // that kestrum itself cuts the value to the requested size. Leaf 00000105 is made mostly of
    // 1B, the escape byte, and must come out with no byte lost or doubled. Writing out the
    // destination 000000000000 0000 FFFF has to give the very frame that leaving it out gives.
    run_cases({
        {"ZEQGET of the identity leaf", {"PORT", "ZEQGET", "00010300", "8"}, OK + "Value: C011510600000006\n", 0,
         "7E00000000000000000401C100FFFF000000000C0001030000080000"},
        {"ZEQGET of 255 bytes answered with 16", {"PORT", "ZEQGET", "00000104", "255"},
         OK + "Value: 00112233445566778899AABBCCDDEEFF\n", 0, GET_104},
        {"ZEQGET with the default destination written out",
         {"PORT", "ZEQGET", "000000000000", "0000", "FFFF", "00000104", "255"},
         OK + "Value: 00112233445566778899AABBCCDDEEFF\n", 0, GET_104},
        {"ZEQGET of fewer bytes than the leaf holds", {"PORT", "ZEQGET", "00000104", "3"}, OK + "Value: 001122\n", 0,
         ""},
        {"ZEQGET answered with more bytes than requested", {"PORT", "ZEQGET", "00000106", "3"},
         OK + "Value: 010203\n", 0, ""},
        {"ZEQGET of escaped bytes", {"PORT", "ZEQGET", "00000105", "4"}, OK + "Value: 1B1B001B\n", 0, ""},
        {"ZEQGET of 0 bytes", {"PORT", "ZEQGET", "00000104", "0"}, OK, 0, ""},
        {"ZEQGETP", {"PORT", "ZEQGETP", "0003000A", "3", "0025"}, OK + "Value: 010203\n", 0, GETP_3000A},
        {"ZEQGETP with the destination", {"PORT", "ZEQGETP", "000000000000", "0000", "FFFF", "0003000A", "3", "0025"},
         OK + "Value: 010203\n", 0, GETP_3000A},
        {"ZEQGETP answered without data", {"PORT", "ZEQGETP", "0003000A", "3", "0026"}, OK, 0, ""},
        {"ZEQSET", {"PORT", "ZEQSET", "00000104", "AABBCCDDEEFF"}, OK, 0, SET_104},
        {"ZEQGET after the set", {"PORT", "ZEQGET", "00000104", "255"}, OK + "Value: AABBCCDDEEFF\n", 0, GET_104},
        {"ZEQSET with the destination", {"PORT", "ZEQSET", "000000000000", "0000", "FFFF", "00000104", "0102"}, OK, 0,
         "7E00000000000000000401E100FFFF000001000E000001040002000001" "02"},
        {"ZEQSET of no bytes", {"PORT", "ZEQSET", "00000104", ""}, OK, 0,
         "7E00000000000000000401C100FFFF000001000C0000010400000000"},
        {"ZEQGET of the emptied leaf", {"PORT", "ZEQGET", "00000104", "255"}, OK, 0, ""},
        {"ZEQSET whose reply carries data", {"PORT", "ZEQSET", "00000107", "02"}, OK + "Value: 5A5B\n", 0, ""},
    });
}

// The subsystem is given in hexadecimal, so 0014 on the command line is the 20 of the scenario.
// Leaf 00000104 exists on the local chip too, with other data: the answer CAFE shows that the
// destination picked the chip.
TEST_F(LeafCommands, OtherDestinations) {
    // Asking the "summed" chip for 255 bytes leaves room for its checksum byte to be printed after
    // the value, which the expected 8 bytes rule out. In the set of BEEF, 01E1 holds 0x1E = 30,
    // the 28 bytes of an empty set plus two. No chip has MAC 020000000C05, so that request runs
    // into the timeout.
    run_cases({
        {"remote chip", {"PORT", "ZEQGET", "020000000C03", "0000", "0014", "00010300", "8"},
         OK + "Value: 4012301000000000\n", 0, "7E020000000C03000004" "01C1000014000000000C0001030000080000"},
        {"remote chip's own leaf", {"PORT", "ZEQGET", "020000000C03", "0000", "0014", "00000104", "255"},
         OK + "Value: CAFE\n", 0, ""},
        {"remote chip, set", {"PORT", "ZEQSET", "020000000C03", "0000", "0014", "00000104", "BEEF"}, OK, 0,
         "7E020000000C03000004" "01E1000014000001000E0000010400020000BEEF"},
        // A reply with a checksum byte: the value is the reply's data length.
        {"checksum byte", {"PORT", "ZEQGET", "020000000C04", "0000", "0014", "00010300", "255"},
         OK + "Value: C011510600001A06\n", 0, ""},
        {"checksum byte, size below the data", {"PORT", "ZEQGET", "020000000C04", "0000", "0014", "00010300", "4"},
         OK + "Value: C0115106\n", 0, ""},
        {"checksum byte, get with parameters", {"PORT", "ZEQGETP", "020000000C04", "0000", "0014", "00010300", "8", "00"},
         OK + "Value: C011510600001A06\n", 0, ""},
        {"checksum byte, set whose reply carries data",
         {"PORT", "ZEQSET", "020000000C04", "0000", "0014", "00000107", "02"}, OK + "Value: 5A5B\n", 0, ""},
        {"nobody at the address", {"PORT", "ZEQGET", "020000000C05", "0000", "0014", "00010300", "8"},
         TIMEOUT + EXCHANGE_ERROR, 2, ""},
    });
}

// A status from the device is reported as 00010000 plus the status: 99 is 0x63 and gives 00010063,
// 5 gives 00010005. A result byte is reported as it is, so 3 gives 00000003. In both cases the
// command exits with 2 and prints no value, even when the reply carries data, as with leaf
// 00000307.
TEST_F(LeafCommands, DeviceErrors) {
    // The last three cases pin down how tolerant the reply parser is. Seven data bytes under a
    // length of 8 are a parse error, but no data at all under the same length counts as a success
    // without a value. A reply that names leaf 12345678 is accepted for a request of 00000306, so
    // the leaf in a reply is not compared.
    run_cases({
        {"unknown leaf", {"PORT", "ZEQGET", "12345678", "8"}, "ZEQ code: 00010062 (HostIf command not supported)\n", 2,
         ""},
        {"status 99", {"PORT", "ZEQGET", "00000301", "8"}, "ZEQ code: 00010063 (HostIf command failed)\n", 2, ""},
        {"result byte 3", {"PORT", "ZEQGET", "00000302", "8"}, "ZEQ code: 00000003 (Invalid frame length)\n", 2, ""},
        {"status 5", {"PORT", "ZEQGET", "00000303", "8"}, "ZEQ code: 00010005 (Unknown error code)\n", 2, ""},
        {"ZEQSET answered with status 99", {"PORT", "ZEQSET", "00000301", "01"},
         "ZEQ code: 00010063 (HostIf command failed)\n", 2, ""},
        {"ZEQSET answered with data and status 99", {"PORT", "ZEQSET", "00000307", "01"},
         "ZEQ code: 00010063 (HostIf command failed)\n", 2, ""},
        {"ZEQGETP of an unknown leaf", {"PORT", "ZEQGETP", "12345678", "3", "0025"},
         "ZEQ code: 00010062 (HostIf command not supported)\n", 2, ""},
        {"one data byte missing", {"PORT", "ZEQGET", "00000304", "8"}, PARSE_ERROR, 2, ""},
        {"reply without data though its length says 8", {"PORT", "ZEQGET", "00000305", "8"}, OK, 0, ""},
        {"reply naming another leaf", {"PORT", "ZEQGET", "00000306", "8"}, OK + "Value: AABB\n", 0, ""},
    });
}

// /interrupt-pin is refused after the port opened; in a dry run the command
// goes on.
TEST_F(LeafCommands, SetUpRefusals) {
    const std::string interrupts = "Interrupts aren't supported on current platform...\n";
    // The first run ends with the message alone, with neither a timeout nor a ZEQ code. In the dry
    // run the timeout line after it shows that the command went on to wait for a reply. Both runs
    // exit with 2.
    run_cases({
        {"interrupt pin", {"/interrupt-pin", "6", "PORT", "ZEQGET", "00010300", "8"}, interrupts, 2, ""},
        {"interrupt pin in a dry run", {"/nosend", "/interrupt-pin", "6", "PORT", "ZEQGET", "00010300", "8"},
         interrupts + TIMEOUT, 2, ""},
    });
}

// A size is sent as its low 16 bits, and the value line shows the reply's
// data up to the size taken as unsigned: -1 shows all of them.
TEST_F(LeafCommands, SizesBeyondSixteenBits) {
    // The frame up to the leaf address. Each case appends the last four bytes, the size and 0000,
    // so that only the part that varies stands in the table.
    const std::string GET_IDENTITY = "7E00000000000000000401C100FFFF000000000C00010300";
    // 65537 is 0x10001, whose low 16 bits are 1, so one byte comes back and C0 is printed. 65536
    // and -2147483648 (0x80000000) both have zero low bits, so nothing is requested and no value
    // line appears. -1 goes out as FFFF and, taken as unsigned for printing, is larger than any
    // reply, so it cuts nothing off.
    run_cases({
        {"size -1", {"PORT", "ZEQGET", "00010300", "-1"}, OK + "Value: C011510600000006\n", 0,
         GET_IDENTITY + "FFFF0000"},
        {"size 65535", {"PORT", "ZEQGET", "00010300", "65535"}, OK + "Value: C011510600000006\n", 0,
         GET_IDENTITY + "FFFF0000"},
        {"size 65536 asks for none", {"PORT", "ZEQGET", "00010300", "65536"}, OK, 0, GET_IDENTITY + "00000000"},
        {"size 65537 asks for one", {"PORT", "ZEQGET", "00010300", "65537"}, OK + "Value: C0\n", 0,
         GET_IDENTITY + "00010000"},
        {"size -1, all of a longer reply", {"PORT", "ZEQGET", "00000106", "-1"}, OK + "Value: 0102030405060708\n",
         0, ""},
        {"size -2147483648", {"PORT", "ZEQGET", "00010300", "-2147483648"}, OK, 0, GET_IDENTITY + "00000000"},
    });
}

// An intact reply from these leaves has 36 bytes: 28 of header and 8 of data. Truncating to 35
// removes the last data byte, offset 25 is the low byte of the data length, and 127 (0x7F) stands
// where 7E is expected. Each of the three arrives as a complete message, so kestrum reports a
// parse error at once instead of timing out.
TEST_F(LeafCommands, CorruptedReplies) {
    // The 200 ms delay stays below the 500 ms timeout, so that reply still counts. The bytes
    // planted for leaf 0000040A are a well-formed 29-byte response (0x1D, in 01D1) with the single
    // data byte EE. It is taken as the answer, and the genuine reply behind it does not show in
    // the output.
    run_cases({
        {"truncated reply", {"PORT", "ZEQGET", "00000402", "8"}, PARSE_ERROR, 2, ""},
        {"wrong start byte", {"PORT", "ZEQGET", "00000403", "8"}, PARSE_ERROR, 2, ""},
        {"data length changed", {"PORT", "ZEQGET", "00000404", "8"}, PARSE_ERROR, 2, ""},
        {"garbage before the reply", {"PORT", "ZEQGET", "00000407", "8"}, OK + "Value: 0011223344556677\n", 0, ""},
        {"reply after 200 ms", {"PORT", "ZEQGET", "00000408", "8"}, OK + "Value: 0011223344556677\n", 0, ""},
        {"stray escape before the reply", {"PORT", "ZEQGET", "00000409", "8"}, OK + "Value: 0011223344556677\n", 0,
         ""},
        // However the two responses are split into reads, the first one is the
        // reply.
        {"another response before the reply", {"PORT", "ZEQGET", "0000040A", "8"}, OK + "Value: EE\n", 0, ""},
        // ESC 0x41 before the last byte: the parser stays after an escape,
        // so the last byte is taken for a second unknown pair and the
        // message never ends.
        {"unknown escape pair", {"PORT", "ZEQGET", "00000405", "8"},
         "Unknown byte sequence inside RIF message: 0x1B 0x41 \n"
         "Unknown byte sequence inside RIF message: 0x1B 0x77 \n" + TIMEOUT + EXCHANGE_ERROR, 2, ""},
    });
}

// The simulator receives the request but stays silent, so the run lasts as long as kestrum is
// willing to wait.
TEST_F(LeafCommands, DroppedReplyTimesOutAfter500Ms) {
    const auto start = std::chrono::steady_clock::now();
    const sim_run r = sim.run({sim.port, "ZEQGET", "00000401", "8"});
    // Measured around the whole sim.run call, so it also includes what the fixture does before and
    // after the process.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.run.out, TIMEOUT + EXCHANGE_ERROR);
    EXPECT_EQ(r.run.exit_status, 2);
    // The lower bound is the point of the test: the wait must not end early. The upper bound on
    // the next line is wide, so that a slow machine does not fail the test while a hang still
    // does.
    EXPECT_GE(r.run.wall_ms, 500.0);
    EXPECT_LT(ms, 10000.0);
    // One request in the transcript means that kestrum did not send again after the timeout. It
    // also proves that the request arrived and that only the reply was missing.
    EXPECT_EQ(requests_of(r).size(), 1u);
    EXPECT_TRUE(responses_of(r).empty());
}

// The reply of 4100 bytes does not fit the 4096-byte payload buffer. kestrum reports the overflow,
// throws the message away and keeps waiting, so the run still ends in the timeout and the exchange
// error.
TEST_F(LeafCommands, OversizeMessageIsDropped) {
    const sim_run r = sim.run({sim.port, "ZEQGET", "00000406", "8"});
    // Only the beginning and the end of the output are compared. The number and the dump of the
    // lost bytes between them are left open. The spelling "exhaused" is what the program prints.
    const std::string prefix =
        "Capacity of RIF payload buffer (4096 bytes) was exhaused because RIF packet was too long or damaged. "
        "The following part of RIF payload (";
    EXPECT_EQ(r.run.out.substr(0, prefix.size()), prefix);
    const std::string tail = TIMEOUT + EXCHANGE_ERROR;
    // Without this check a shorter output would make the subtraction below wrap around, and substr
    // would throw instead of giving a readable failure.
    ASSERT_GE(r.run.out.size(), tail.size());
    EXPECT_EQ(r.run.out.substr(r.run.out.size() - tail.size()), tail);
    EXPECT_EQ(r.run.exit_status, 2);
}

// The commands behave as if the request had gone out and wait for a reply that cannot come. The
// output ends after the timeout line, without the ZEQ code that a real timeout prints, and the
// exit status is 2.
TEST_F(LeafCommands, NosendSendsNothing) {
    run_cases({
        {"ZEQGET", {"/nosend", "PORT", "ZEQGET", "00010300", "8"}, TIMEOUT, 2, ""},
        {"ZEQGETP", {"/nosend", "PORT", "ZEQGETP", "0003000A", "3", "0025"}, TIMEOUT, 2, ""},
        {"ZEQSET", {"/nosend", "PORT", "ZEQSET", "00000104", "AABB"}, TIMEOUT, 2, ""},
    });
    // The table above leaves its request fields empty and so does not look at the wire. This extra
    // run does.
    const sim_run r = sim.run({"/nosend", sim.port, "ZEQGET", "00010300", "8"});
    EXPECT_TRUE(requests_of(r).empty()) << "nothing on the wire";
    // The set did not reach the chip.
    const sim_run check = sim.run({sim.port, "ZEQGET", "00000104", "2"});
    // Had the dry-run set been carried out, the same simulator would now answer AABB. 0011 is the
    // start of the leaf's value in SCENARIO.
    EXPECT_EQ(check.run.out, OK + "Value: 0011\n");
}

TEST_F(LeafCommands, DebugLines) {
    const sim_run r = sim.run({"/debug", sim.port, "ZEQGET", "00000105", "4"});
    // Fatal, because the expected text below is built from the first response.
    ASSERT_EQ(responses_of(r).size(), 1u);
    // The response line is built from the frame the simulator recorded, so it compares what
    // kestrum received with what was sent. Hex digits have no special meaning in a regular
    // expression and can be inserted as they are. Only the receiving time is left open, since it
    // differs from run to run.
    const std::regex expected("Response: " + responses_of(r)[0] +
                              "\nResponse receiving time \\[ms\\]: [0-9]+ \n"
                              "ZEQ code: 00000000 \\(OK\\)\nValue: 1B1B001B\n");
    EXPECT_TRUE(std::regex_match(r.run.out, expected)) << r.run.out;
    // Checked apart from the output, because the expression above would accept whatever frame was
    // recorded. The length field 0201 gives 0x20 = 32 bytes, 28 plus the four data bytes, and
    // those stand here without their escapes.
    EXPECT_EQ(responses_of(r)[0], "7E000000000000000006020100FFFF000000001000000105000400641B1B001B");
    EXPECT_EQ(r.run.exit_status, 0);
}

// Changing the bit rate must leave the output and the frames as they are: the set is compared with
// the same SET_104 that the default rate uses.
TEST_F(LeafCommands, Bitrate230400) {
    run_cases({
        {"ZEQGET at 230400 baud", {"/bitrate", "230400", "PORT", "ZEQGET", "00010300", "8"},
         OK + "Value: C011510600000006\n", 0, "7E00000000000000000401C100FFFF000000000C0001030000080000"},
        {"ZEQSET at 230400 baud", {"/bitrate", "230400", "PORT", "ZEQSET", "00000104", "AABBCCDDEEFF"}, OK, 0,
         SET_104},
    });
}

// Another process is imitated by locking the simulator's device from the test itself. kestrum must
// then fail to open the port rather than share it, and must succeed once the lock is gone.
TEST_F(LeafCommands, PortHeldByAnotherProgram) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int fd = open(sim.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock that is already held fail the assertion at once instead of blocking the
    // test.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    // Drops the letter in front of the port number, since the message names the port as COM and
    // the number.
    const std::string number = sim.port.substr(1);
    const sim_run r = sim.run({sim.port, "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.out, "Failed to open port 'COM" + number + "' \n");
    EXPECT_EQ(r.run.exit_status, 2);
    // Closing the descriptor releases the lock, so the next run must come after it.
    close(fd);
    const sim_run after = sim.run({sim.port, "ZEQGET", "00010300", "8"});
    EXPECT_EQ(after.run.out, OK + "Value: C011510600000006\n");
}

// Like leaf_case but without a request, because no simulator is there to record one.
struct no_device_case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int exit_status;
};

// No simulator: ports that lead nowhere.
TEST(LeafCommandsWithoutDevice, PortsThatDoNotOpen) {
    // The three commands fail with the same line and status 2, and no ZEQ code follows, since no
    // exchange was begun. The number after the u is repeated in the message, so u254 is reported
    // as COM254.
    const no_device_case cases[] = {
        {"port directory entry missing", {"u254", "ZEQGET", "00010300", "8"}, "Failed to open port 'COM254' \n", 2},
        {"ZEQSET", {"u254", "ZEQSET", "00010300", "AABB"}, "Failed to open port 'COM254' \n", 2},
        {"ZEQGETP", {"u254", "ZEQGETP", "0003000A", "3", "0025"}, "Failed to open port 'COM254' \n", 2},
        {"host port beyond the list", {"u99", "ZEQGET", "00010300", "8"}, "Failed to open port 'COM99' \n", 2},
    };
    for (const no_device_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run_kestrum(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, c.exit_status);
    }
}

// The records of a RIF log file: 1B AF, the escaped body (seconds and
// microseconds little-endian, then the message), 1B B0.
TEST(LeafCommandsWithLogs, LogMessagesAroundTheResponseGoToTheRifLogFile) {
    sim_fixture sim(LOGS_SCENARIO);
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir dir;
    const std::string path = dir.file("rif.log");
    // Taken from the system clock in microseconds since 1970, the unit in which the record times
    // are put together below. This reading and the one after the run enclose the times that the
    // records may carry.
    const uint64_t before = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    const sim_run r = sim.run({"/rif-log-file", path, sim.port, "ZEQGET", "00010300", "8"});
    const uint64_t after = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    EXPECT_EQ(r.run.out, OK + "Value: C011510600000006\n");
    EXPECT_EQ(r.run.exit_status, 0);

    const std::string bytes = read_file_bytes(path);
    std::vector<log_record> records;
    std::string why;
    ASSERT_TRUE(read_records(bytes, records, why)) << why;
    // Fatal, since both records are read by index. Two is the number of messages the scenario
    // sends before the reply.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(hex(records[0].message), hex({'b', 'o', 'o', 't', ' ', 'o', 'k'}));
    EXPECT_EQ(hex(records[1].message), "011B02");
    for (const log_record& rec : records) {
        // Widened before the multiplication: present-day seconds times 1000000 do not fit 32 bits.
        // For example, 2 seconds and 5 microseconds become 2000005.
        const uint64_t at = uint64_t(rec.seconds) * 1000000 + rec.micros;
        // The microseconds must stay below one full second; otherwise the sum could still be right
        // while the split into two fields is wrong.
        EXPECT_LT(rec.micros, 1000000u);
        EXPECT_GE(at, before) << "within the run";
        EXPECT_LE(at, after) << "within the run";
    }
    // The 1B of the second message is doubled in the file.
    EXPECT_NE(bytes.find(std::string("\x01\x1B\x1B\x02\x1B\xB0", 6)), std::string::npos);

    // With /debug the log lines come before the response.
    const sim_run d = sim.run({"/debug", sim.port, "ZEQGET", "00010300", "8"});
    const std::regex expected(
        "RIF Log : 626F6F74206F6B\nRIF Log : 011B02\n"
        "Response: 7E000000000000000006024100FFFF00000000140001030000080064C011510600000006\n"
        "Response receiving time \\[ms\\]: [0-9]+ \n"
        "ZEQ code: 00000000 \\(OK\\)\nValue: C011510600000006\n");
    // regex_match has to cover the whole output, so an extra line or a changed order fails. In the
    // response, 0241 gives 0x24 = 36 bytes, 28 plus the 8 of the identity.
    EXPECT_TRUE(std::regex_match(d.run.out, expected)) << d.run.out;
}

// A log file that cannot be opened costs only the log: the error is printed first, then the
// command runs as usual and exits with 0. This differs from a file that opens but cannot be
// written, where the status becomes 2.
TEST(LeafCommandsWithLogs, RifLogFileThatCannotBeCreated) {
    sim_fixture sim(LOGS_SCENARIO);
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir dir;
    // The directory "missing" does not exist, so creating the file fails with errno 2. The message
    // ends in a carriage return and a newline, unlike the status lines.
    const std::string path = dir.file("missing/rif.log");
    const sim_run r = sim.run({"/rif-log-file", path, sim.port, "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.out, "Failed to open file '" + path + "' for write. Errno 2 'No such file or directory'\r\n" + OK +
                             "Value: C011510600000006\n");
    EXPECT_EQ(r.run.exit_status, 0);
}

// A log file whose writes fail loses its records loudly: each one prints the
// failure, the exchange goes on, and the command ends with status 2.
TEST(LeafCommandsWithLogs, RifLogFileWhoseWritesFail) {
    // /dev/full can be opened, but writes to it fail for lack of space. It is specific to some
    // systems, so the test is skipped where it is absent.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    sim_fixture sim(LOGS_SCENARIO);
    ASSERT_TRUE(sim.ok) << sim.error;
    const sim_run r = sim.run({"/rif-log-file", "/dev/full", sim.port, "ZEQGET", "00010300", "8"});
    // Record lengths: 8 timestamp bytes, the message, escapes, 4 framing bytes.
    const std::regex expected(
        "Failed to save RIF log (19|2[0-9]) bytes: writen=0, ferror=1\r\n"
        "Failed to save RIF log (1[6-9]|2[0-3]) bytes: writen=0, ferror=1\r\n"
        "ZEQ code: 00000000 \\(OK\\)\nValue: C011510600000006\n");
    // "boot ok" takes 8 + 7 + 4 = 19 bytes and 011B02 takes 8 + 3 + 1 + 4 = 16, its 1B being
    // doubled. The ranges in the expression leave room above these because a timestamp byte that
    // happens to be 1B is doubled as well.
    EXPECT_TRUE(std::regex_match(r.run.out, expected)) << r.run.out;
    EXPECT_EQ(r.run.exit_status, 2);
}

}  // namespace
