// UART ports on another host: the real binary through Debian's ser2net
// (RFC 2217 and plain TCP accepters) to the simulator's terminal, a delay
// proxy for a slow link, and helper servers that never acknowledge a port
// command or speak no telnet.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/capture_test_support.h"
#include "e2e/flash_test_support.h"
#include "support/background_process.h"
#include "support/capture_file.h"
#include "support/host_view.h"
#include "support/ser2net_fixture.h"
#include "support/sim_fixture.h"

namespace {

using namespace flash_test;

// What a successful command prints first; ZEQGET adds a "Value:" line after it, so tests compare
// against OK plus that line.
const std::string OK = "ZEQ code: 00000000 (OK)\n";

// ser2net closes the device a moment after its client went: the next run,
// on the other accepter or on the local port, waits until the simulator saw
// every open closed again.
void wait_until_closed(sim_fixture& sim) {
    // The wait is bounded: after 10 s the function returns without failing the test, and the
    // caller's next run goes ahead whatever the state of the terminal.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        (void)sim.sync();
        // The balance is recounted from the whole transcript on each pass, so nothing carries over
        // between passes. Two opens and one close give 1, and the loop sleeps 20 ms and looks
        // again.
        int open = 0;
        for (const transcript_entry& e : sim.transcript()) {
            if (e.dir == "event" && e.kind == "open") ++open;
            if (e.dir == "event" && e.kind == "close") --open;
        }
        // A transcript with no open at all also ends the wait at once, which is what a run that
        // failed before reaching the terminal needs.
        if (open <= 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A simulator with a ser2net in front of its terminal. The order of the members matters: server is
// built from sim.device, so sim must be declared first, and on destruction the server goes before
// the terminal it holds. REQUIRE_SERVED has to follow construction, since a failed start is only
// recorded in the members.
struct served_sim {
    sim_fixture sim;
    ser2net_fixture server;
    explicit served_sim(const std::string& scenario) : sim(scenario), server(sim.ok ? sim.device : "") {}
    sim_run run(const std::vector<std::string>& args, int timeout_ms = 60000) {
        run_options options;
        options.timeout_ms = timeout_ms;
        sim_run r = sim.run(args, options);
        // Waiting here, after the run, lets tests call run() back to back on different ports
        // without a wait of their own. Code that goes through sim.run() or a host_view directly
        // has to call wait_until_closed() itself.
        wait_until_closed(sim);
        return r;
    }
};

// A macro and not a function, because ASSERT_* and GTEST_SKIP return from the function they stand
// in, and here that must be the test. The order separates the cases: a simulator that did not
// start is a failure, a ser2net that is not found skips the test, and one that was found but did
// not start is a failure again.
#define REQUIRE_SERVED(s)                                        \
    ASSERT_TRUE((s).sim.ok) << (s).sim.error;                    \
    if (!(s).server.found) GTEST_SKIP() << (s).server.error;     \
    ASSERT_TRUE((s).server.ok) << (s).server.error

// Replaces the placeholder word PORT, so that one row of arguments can run on the local port and
// on a URL. Only a word equal to PORT as a whole is replaced; the vector is taken by value, so the
// caller's row stays reusable.
std::vector<std::string> with_port(const std::string& port, std::vector<std::string> words) {
    for (std::string& w : words) {
        if (w == "PORT") w = port;
    }
    return words;
}

// The local port serves as the reference: output and exit status of the remote run must equal
// those of the same command run locally just before. The values written contain FF bytes, which
// telnet has to double on the wire, so a missing escape would show in the RFC 2217 pass.
TEST(RemotePorts, LeafCommandsPrintWhatTheLocalPortPrints) {
    served_sim s(sim_scenario("default.json"));
    REQUIRE_SERVED(s);
    const std::vector<std::vector<std::string>> rows = {
        {"PORT", "ZEQGET", "00010300", "8"},
        {"PORT", "ZEQGET", "00000105", "4"},
        {"PORT", "ZEQSET", "00000104", "FFFF1BFF"},
        {"PORT", "ZEQGET", "00000104", "4"},
        {"PORT", "ZEQSET", "00000104", "FFFB2CFF"},
        {"PORT", "ZEQGET", "00000104", "4"},
        {"PORT", "ZEQGET", "00099999", "4"},
    };
    // The rows run in order and share the simulator's state: each ZEQGET of 00000104 reads what
    // the ZEQSET before it left. Both runs of a ZEQSET write the same value, so the local and the
    // remote read that follow must agree.
    for (const std::string& url : {s.server.rfc2217_url(), s.server.socket_url()}) {
        for (const auto& row : rows) {
            const sim_run local = s.run(with_port(s.sim.port, row));
            const sim_run remote = s.run(with_port(url, row));
            EXPECT_EQ(remote.run.out, local.run.out) << url << " " << row[1] << " " << row[2];
            EXPECT_EQ(remote.run.exit_status, local.run.exit_status) << url << " " << row[1];
        }
    }
    // Comparing the two ports would also pass if both were wrong in the same way, so the last
    // value written is checked literally as well.
    const sim_run value = s.run({s.server.rfc2217_url(), "ZEQGET", "00000104", "4"});
    EXPECT_EQ(value.run.out, OK + "Value: FFFB2CFF\n");
}

TEST(RemotePorts, BitrateReachesTheTerminalOverRfc2217Only) {
    served_sim s(sim_scenario("default.json"));
    REQUIRE_SERVED(s);
    const sim_run fast = s.run({"/bitrate", "921600", s.server.rfc2217_url(), "ZEQGET", "00010300", "8"});
    EXPECT_EQ(fast.run.out, OK + "Value: C011510600000006\n");
    // Without this flag the loop would pass on a transcript that holds no request, having checked
    // nothing.
    bool seen = false;
    for (const transcript_entry& e : fast.transcript) {
        if (e.dir == "in" && e.kind == "request") {
            EXPECT_EQ(921600u, e.baud);
            EXPECT_EQ("8N1", e.line);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);

    const sim_run raw = s.run({"/debug", "/bitrate", "921600", s.server.socket_url(), "ZEQGET", "00010300", "8"});
    const std::string note = "/bitrate 921600 has no effect on '" + s.server.socket_url() +
                             "': a raw TCP port runs at its server's rate\n";
    // The note must be the very start of the output; the next search begins at offset 1, past that
    // first copy, and so finds only a repetition.
    EXPECT_EQ(0u, raw.run.out.find(note)) << raw.run.out;
    EXPECT_EQ(raw.run.out.find(note, 1), std::string::npos) << "said once";
    for (const transcript_entry& e : raw.transcript) {
        if (e.dir == "in" && e.kind == "request") {
            // The terminal stays at 115200 although 921600 was asked for, which is what the note
            // tells the user.
            EXPECT_EQ(115200u, e.baud);
        }
    }
}

// An image full of 0xFF bytes and telnet commands (IAC SB, IAC SE, IAC IAC,
// IAC WILL ...) and RIF escapes.
hex_image::bytes telnet_hostile(size_t count) {
    // The 24 bytes also hold CR NUL LF, a sequence that telnet treats specially outside binary
    // mode.
    const uint8_t pattern[] = {0xFF, 0xFF, 0xFA, 0x2C, 0x01, 0xFF, 0xF0, 0xFF, 0xFB, 0x00, 0x1B, 0xFF, 0x1B, 0x1B,
                               0xFF, 0xFD, 0x2C, 0xFF, 0xFF, 0xFF, 0x0D, 0x00, 0x0A, 0xFF};
    hex_image::bytes out(count);
    // Blocks of 512 bytes, of which the first in every three is all FF and the other two repeat
    // the pattern. Bytes 0 to 511 are FF; byte 512 is in block 1 and takes pattern[512 % 24],
    // which is pattern[8] or FB; byte 1536 starts block 3 and is FF again. As 512 is no multiple
    // of 24, the pattern starts at a shifted place after a block border.
    for (size_t i = 0; i < count; ++i) out[i] = (i / 512) % 3 == 0 ? 0xFF : pattern[i % sizeof pattern];
    return out;
}

// Writes the header at 0 and the data at 0x100 to fw.hex in dir and returns the path. The file
// name is fixed, so a second call with the same dir replaces the first image, and dir must outlive
// the runs that read it.
std::string qp52_image(const temp_dir& dir, const hex_image::bytes& data) {
    return write_image(dir, "fw.hex", [&](hex_image::writer& w) {
        w.data(0, hex_image::fw_header(0xC0115106, 0x00000006, hex_image::word_order::big));
        w.data(0x100, data);
        w.end_of_file();
    });
}

TEST(RemotePorts, BurnAndVerifyAreByteExactOverBothStreams) {
    const hex_image::bytes data = telnet_hostile(9000);
    const std::string expected =
        flash_image({{0, hex_image::fw_header(0xC0115106, 0x00000006, hex_image::word_order::big)}, {0x100, data}});
    // The burn over the local port gives the text that both remote burns must print, with the
    // times taken out because they differ from run to run. The inner scope ends that chip before
    // the remote ones start.
    std::string local_out;
    {
        chip c(QP52);
        ASSERT_TRUE(c.sim->ok) << c.sim->error;
        const sim_run burned = c.run({"BURN", "1", qp52_image(c.dir, data), "/block-size", "448"});
        ASSERT_EQ(burned.run.exit_status, 0) << burned.run.out;
        local_out = without_times(burned.run.out);
    }
    // Each stream gets a new chip and a new server, so the flash compared below can only have been
    // written over that stream.
    for (const bool telnet : {true, false}) {
        chip c(QP52);
        ASSERT_TRUE(c.sim->ok) << c.sim->error;
        ser2net_fixture server(c.sim->device);
        if (!server.found) GTEST_SKIP() << server.error;
        ASSERT_TRUE(server.ok) << server.error;
        const std::string url = telnet ? server.rfc2217_url() : server.socket_url();
        const std::string image = qp52_image(c.dir, data);
        const sim_run burned = c.sim->run({url, "BURN", "1", image, "/block-size", "448"});
        EXPECT_EQ(burned.run.exit_status, 0) << burned.run.out;
        EXPECT_EQ(without_times(burned.run.out), local_out) << url;
        // These runs bypass served_sim::run(), so the wait for the terminal to close is made here
        // before the next run opens it.
        wait_until_closed(*c.sim);
        // VERIFY uses blocks of 4056 bytes where BURN used 448, so the same data also crosses the
        // stream cut into much larger pieces.
        const sim_run verified = c.sim->run({url, "VERIFY", "1", image, "/block-size", "4056"});
        EXPECT_EQ(verified.run.exit_status, 0) << verified.run.out;
        wait_until_closed(*c.sim);
        const std::string flash = c.bank("bank1");
        // The bank may be longer than the image, so only its first expected.size() bytes are
        // compared, and the size is asserted first so that a short bank is reported as such.
        ASSERT_GE(flash.size(), expected.size()) << url;
        EXPECT_TRUE(flash.compare(0, expected.size(), expected) == 0) << url;
    }
}

TEST(RemotePorts, AConnectionDroppedMidBurnFailsClearly) {
    chip c(QP52, "", "");
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    ser2net_fixture server(c.sim->device);
    if (!server.found) GTEST_SKIP() << server.error;
    ASSERT_TRUE(server.ok) << server.error;
    // The image is large so that the burn is still under way when the server is killed.
    const std::string image = qp52_image(c.dir, telnet_hostile(400000));
    background_process burn(KESTRUM_BIN, {server.rfc2217_url(), "BURN", "1", image, "/block-size", "448"});
    ASSERT_TRUE(burn.started);
    // The percent sign shows that the burn has begun to report progress. Killing the server
    // earlier could hit the opening of the port, which fails with a different message.
    ASSERT_TRUE(burn.wait_for_output("%", 60000)) << burn.output();
    server.kill_now();
    const run_result r = burn.wait(120000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 2) << r.out;
    const std::string lost = "Connection to 127.0.0.1 port " + std::to_string(server.rfc2217_port) + " lost: ";
    const size_t at = r.out.find(lost);
    ASSERT_NE(at, std::string::npos) << r.out;
    // The exchange ends at once: no time-out is waited out after the loss.
    const size_t line_end = r.out.find('\n', at);
    // The line straight after the loss message must start with the eight characters "ZEQ code";
    // any other line in between fails the test.
    EXPECT_EQ(0u, r.out.compare(line_end + 1, 8, "ZEQ code")) << r.out.substr(at, 200);
}

TEST(RemotePorts, MonitorAndFwlogsCaptureOverRfc2217) {
    served_sim s(R"({ "logs": { "messages": [ { "text": "tick " }, "1B001B", "FFFF", "FFFA2CFFF0" ],
                       "sequence": true, "rate": 40 } })");
    REQUIRE_SERVED(s);
    temp_dir files;
    const std::string cap = files.file("rif.cap");
    const sim_run monitor = s.run({"/rif-log-file", cap, s.server.rfc2217_url(), "MONITOR", "/duration", "2"});
    EXPECT_EQ(monitor.run.exit_status, 0) << monitor.run.out;
    capture_contents file = decode_capture(read_file_bytes(cap));
    ASSERT_TRUE(file.clean) << file.problem;
    // The minimum also keeps the comparison below meaningful: an empty capture would pass the loop
    // without comparing a record.
    EXPECT_GE(file.records.size(), 40u);
    const std::vector<std::vector<uint8_t>> sent = sent_logs(monitor.transcript);
    ASSERT_LE(file.records.size(), sent.size());
    // The first messages may have gone out before ser2net opened the terminal.
    size_t first = 0;
    while (first < sent.size() && !file.records.empty() && sent[first] != file.records[0].message) ++first;
    // Reaching the end of sent means that the first record equals no message the simulator sent.
    ASSERT_LT(first, sent.size());
    // From that point the records must follow the sent messages without a gap. If record 0 equals
    // sent[3], record 1 must equal sent[4], so a message that was lost, doubled or altered by the
    // telnet escaping fails here.
    for (size_t i = 0; i < file.records.size() && first + i < sent.size(); ++i) {
        EXPECT_EQ(sent[first + i], file.records[i].message) << "record " << i;
    }

    const std::string fw = files.file("fw.cap");
    const sim_run fwlogs = s.run({s.server.rfc2217_url(), "FWLOGS", "/source", "rif", "/o", fw, "/duration", "2"});
    EXPECT_EQ(fwlogs.run.exit_status, 0) << fwlogs.run.out;
    capture_contents fw_file = decode_capture(read_file_bytes(fw));
    ASSERT_TRUE(fw_file.clean) << fw_file.problem;
    EXPECT_GE(fw_file.records.size(), 40u);
}

// A rate is requested that the server never confirms, yet the command must still get its answer
// and end with status 0: a missing acknowledgement is no error.
TEST(RemotePorts, AServerThatNeverAcknowledgesServes) {
    sim_fixture sim(sim_scenario("default.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    script_server quiet(support_script("quiet_rfc2217_server.py"), {sim.device});
    ASSERT_TRUE(quiet.ok) << quiet.error;
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(quiet.port);
    const sim_run r = sim.run({"/bitrate", "230400", url, "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.out, OK + "Value: C011510600000006\n");
    EXPECT_EQ(r.run.exit_status, 0);
}

TEST(RemotePorts, ConnectionsThatFailSayWhereAndWhy) {
    served_sim s(sim_scenario("default.json"));
    REQUIRE_SERVED(s);
    // The non-telnet server gets a simulator of its own, so it does not share a terminal with the
    // ser2net of s.
    sim_fixture other(sim_scenario("default.json"));
    ASSERT_TRUE(other.ok) << other.error;
    script_server not_telnet(support_script("quiet_rfc2217_server.py"), {other.device, "--not-telnet"});
    ASSERT_TRUE(not_telnet.ok) << not_telnet.error;
    const int closed = free_tcp_port();
    const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(closed);
    // The address is ser2net's plain TCP accepter under the rfc2217 scheme: the connection
    // succeeds, but nobody answers the telnet negotiation.
    const std::string raw_as_telnet = "rfc2217://127.0.0.1:" + std::to_string(s.server.tcp_port);
    const std::string bad_server = "rfc2217://127.0.0.1:" + std::to_string(not_telnet.port);
    struct row {
        std::vector<std::string> args;
        std::string out;
    };
    // Each row pairs the arguments with the complete output, and all of them end with status 2.
    // With /debug a second line naming the device follows the first; port 0 is refused while
    // parsing the name, before any connection.
    const std::vector<row> rows = {
        {{refused, "ZEQGET", "00010300", "8"},
         "Failed to open port '" + refused + "' (127.0.0.1 port " + std::to_string(closed) + "): Connection refused\n"},
        {{"/debug", "socket://127.0.0.1:" + std::to_string(closed), "ZEQGET", "00010300", "8"},
         "Failed to open port 'socket://127.0.0.1:" + std::to_string(closed) + "' (127.0.0.1 port " +
             std::to_string(closed) + "): Connection refused\nDevice 'socket://127.0.0.1:" + std::to_string(closed) +
             "': Connection refused\n"},
        {{raw_as_telnet, "ZEQGET", "00010300", "8"},
         "Failed to open port '" + raw_as_telnet + "' (127.0.0.1 port " + std::to_string(s.server.tcp_port) +
             "): no telnet answer within 500 ms\n"},
        {{bad_server, "ZEQGET", "00010300", "8"},
         "Failed to open port '" + bad_server + "' (127.0.0.1 port " + std::to_string(not_telnet.port) +
             "): the server sent something that is not telnet\n"},
        {{"rfc2217://127.0.0.1:0", "ZEQGET", "00010300", "8"}, "Cannot parse port name 'rfc2217://127.0.0.1:0'\n"},
    };
    for (const row& r : rows) {
        const sim_run got = s.run(r.args);
        EXPECT_EQ(got.run.out, r.out) << r.args[0];
        EXPECT_EQ(got.run.exit_status, 2) << r.args[0];
    }
    const sim_run unknown = s.run({"socket://no-such-host.invalid:4000", "ZEQGET", "00010300", "8"});
    // The reason comes from the system's resolver and its wording varies, so the pattern accepts
    // any text there but still demands a single line. Names under .invalid are reserved and never
    // resolve.
    EXPECT_TRUE(std::regex_match(unknown.run.out,
                                 std::regex("Failed to open port 'socket://no-such-host\\.invalid:4000' "
                                            "\\(no-such-host\\.invalid port 4000\\): [^\n]+\n")))
        << unknown.run.out;
    EXPECT_EQ(unknown.run.exit_status, 2);
    // A URL without its port is no port word: the usage.
    const sim_run malformed = s.run({"rfc2217://127.0.0.1", "ZEQGET", "00010300", "8"});
    EXPECT_EQ(malformed.run.exit_status, 255);
}

TEST(RemotePorts, TimeoutOptionReplacesTheExchangeTimeOut) {
    served_sim s(sim_scenario("default.json"));
    REQUIRE_SERVED(s);
    // With /nosend no answer comes, so the run must last the whole time-out; the message and the
    // measured time both have to show the 1200 ms given.
    const sim_run r = s.run({"/timeout", "1200", "/nosend", s.server.rfc2217_url(), "ZEQGET", "00010300", "8"});
    EXPECT_EQ(r.run.out, "Timeout reached while receiving RIF response (1200 ms elapsed) \n");
    EXPECT_GE(r.run.wall_ms, 1200);
    // Zero, 60001 and a word that is no number are refused with 255, the status of a usage error,
    // not with the 2 of a failed exchange.
    for (const char* value : {"0", "60001", "x"}) {
        const sim_run refused = s.run({"/timeout", value, s.sim.port, "ZEQGET", "00010300", "8"});
        EXPECT_EQ(refused.run.exit_status, 255) << value;
    }
}

TEST(RemotePorts, ASlowLinkWorksWithALongerTimeOut) {
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    ser2net_fixture server(c.sim->device);
    if (!server.found) GTEST_SKIP() << server.error;
    ASSERT_TRUE(server.ok) << server.error;
    // The proxy stands between kestrum and the RFC 2217 accepter, so the URL below names the
    // proxy's port and not the server's.
    script_server proxy(support_script("delay_proxy.py"), {std::to_string(server.rfc2217_port), "10"});
    ASSERT_TRUE(proxy.ok) << proxy.error;
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(proxy.port);
    const sim_run get = c.sim->run({"/timeout", "3000", url, "ZEQGET", "00010300", "8"});
    EXPECT_EQ(get.run.out, OK + "Value: C011510600000006\n");
    wait_until_closed(*c.sim);
    const hex_image::bytes data = telnet_hostile(5000);
    const sim_run burned = c.sim->run({"/timeout", "3000", url, "BURN", "1", qp52_image(c.dir, data)});
    EXPECT_EQ(burned.run.exit_status, 0) << burned.run.out;
}

TEST(RemotePorts, APortDirectoryEntryMayLinkToAUrl) {
    served_sim s(sim_scenario("default.json"));
    REQUIRE_SERVED(s);
    private_port_directory ports;
    ports.link(150, s.server.rfc2217_url());
    ports.link(151, s.server.socket_url());
    temp_dir stage;
    host_view view;
    view.hide_host_serial_ports(stage.path).port_directory(ports.path);
    const run_result listed = view.run_kestrum({"PORTS"});
    if (host_view_unavailable(listed)) GTEST_SKIP() << listed.err;
    EXPECT_TRUE(std::regex_search(listed.out, std::regex("u150 +com150 +" + s.server.rfc2217_url() + "\n"))) << listed.out;
    EXPECT_TRUE(std::regex_search(listed.out, std::regex("u151 +com151 +" + s.server.socket_url() + "\n"))) << listed.out;
    for (const char* port : {"u150", "u151"}) {
        const run_result r = view.run_kestrum({port, "ZEQGET", "00010300", "8"});
        EXPECT_EQ(r.out, OK + "Value: C011510600000006\n") << port;
        // view.run_kestrum() does not wait for the terminal either, and u151 leads to the same one
        // as u150.
        wait_until_closed(s.sim);
    }
    ports.link(152, "socket://127.0.0.1:" + std::to_string(free_tcp_port()));
    const run_result refused = view.run_kestrum({"u152", "ZEQGET", "00010300", "8"});
    // The message names the port as COM152 and not by its URL. Only the start is compared, because
    // the port number was picked at run time and is not kept.
    EXPECT_EQ(0u, refused.out.find("Failed to open port 'COM152' (127.0.0.1 port ")) << refused.out;
    EXPECT_EQ(refused.exit_status, 2);
}

}  // namespace
