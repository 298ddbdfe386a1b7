// TBALOGS through the real binary against the simulator's TBA recorder: the
// hex-line file for each entry width, entries carried across chunks, the
// recording that fills its chunks exactly, the count of recordings, the
// configuration, and the failures of the recorder's leaves.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/capture_test_support.h"
#include "support/background_process.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// Requests to this leaf carry the bytes given with /c, so the tests look here to see whether a
// configuration was sent and how often.
constexpr uint32_t CONFIG_LEAF = 0x00011400;
// The recorder is switched off once before the loop and on for each recording, so the number of
// requests here, less one, is the number of recordings started.
constexpr uint32_t MODE_LEAF = 0x00011401;
// The default identity of the scenarios: a chip that captures without a family warning.
// WarningsAndFailures passes a D0 identity instead to draw that warning.
const std::string QP7500 = "C011510600001A06";

// Upper case matters: the result is compared as text with the capture file, and both sides must
// use the same digits.
std::string hex_of(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// Also sizes the endless chunk: "AB" 428 times is 856 digits, or 428 data bytes.
std::string repeat_text(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// The step of 7 runs through all 256 byte values before it repeats, and i >> 8 shifts each further
// block of 256 by one. With seed 0x10, byte 0 is 0x10 and byte 256 is 0x11, so data taken from the
// wrong chunk or offset does not pass for the right data.
std::vector<uint8_t> pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// A recording of the scenario and the lines it must become.
struct recording {
    // Twelve bytes; the upper four bits of byte 4 hold the width that lines() divides the data by.
    std::vector<uint8_t> header;
    std::vector<uint8_t> data;
    // One element of the scenario's recordings array, with both parts as hex strings.
    std::string json() const {
        return R"({ "header": ")" + hex_of(header) + R"(", "data": ")" + hex_of(data) + R"(" })";
    }
    // The expected file text: a header line, then one line for each whole entry of 4 * width
    // bytes. Bytes that do not fill an entry are left out: width 3 with 16 data bytes gives one
    // line of 12 bytes and drops 4. The width must not be 0, or the loop would not advance.
    std::string lines() const {
        unsigned width = header[4] >> 4;
        size_t entry = 4 * width;
        std::string text = hex_of(header) + "\n";
        for (size_t at = 0; at + entry <= data.size(); at += entry)
            text += hex_of(std::vector<uint8_t>(data.begin() + at, data.begin() + at + entry)) + "\n";
        return text;
    }
};

// Byte 4 takes the width in its upper half and a fixed 5 in its lower half, so a reader that used
// the whole byte as the width would fail. The seed also ends the header, which keeps the header
// lines of two recordings apart.
recording make_recording(unsigned width, size_t data_bytes, uint8_t seed) {
    recording r;
    r.header = {0x01, 0x02, 0x03, 0x04, static_cast<uint8_t>(width << 4 | 0x05), 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, seed};
    r.data = pattern(data_bytes, seed);
    return r;
}

// tba_extra is pasted into the tba object behind the recordings and more into the chip object
// behind tba. Each must therefore begin with its own comma when it is not empty, as in the
// never_done and leaves cases.
std::string scenario(const std::vector<recording>& recordings, const std::string& identity = QP7500,
                     const std::string& tba_extra = "", const std::string& more = "") {
    std::string list;
    for (const recording& r : recordings) list += (list.empty() ? "" : ", ") + r.json();
    return R"({ "chips": [ { "identity": ")" + identity + R"(", "tba": { "recordings": [ )" + list + " ]" + tba_extra +
           " }" + more + " } ] }";
}

// A regular expression with two groups, the file name and the iteration count. Tests that read a
// later group must count these two first.
const std::string START = "Starting TBA log capture to file '(.*)' for (-?\\d+) iterations with polling interval 20 ms\r\n";
// The statistics line of the first pass that does not end the capture.
const std::string PERIODIC = "(TBA log statistics: received \\d+ log entities \\(\\d+ log bytes\\)( within \\d+ seconds)?\n)?";
// Serves both as a piece of the patterns and as plain text to wait for, so it must stay free of
// characters that need escaping for a match.
const std::string SKIP_CONFIG = "Warning: skipping TBA configuration because it was not specified.\n";

// Returns pattern text, not plain text: the brackets are escaped and the time part is optional,
// because a short run may print none. The bytes include the 12 of each header, so one recording
// with 8 data bytes counts as 20.
std::string tba_statistics(size_t entities, size_t bytes) {
    return "TBA log statistics: received " + std::to_string(entities) + " log entities \\(" + std::to_string(bytes) +
           " log bytes\\)( within \\d+ seconds)?\n";
}

struct tba_case {
    const char* what;
    std::vector<recording> recordings;
    std::vector<std::string> extra_args;
    std::string printed_regex;  // after the start message
    int exit_status;
    std::string file;           // expected file contents
};

TEST(Tbalogs, RecordingsBecomeHexLines) {
    const recording w1 = make_recording(1, 8, 0x10);
    // A chunk holds 428 data bytes: 35 entries of 12 make 420 and leave 8. The next 40 bytes give
    // 4 to finish that entry and 36 for three more, so 39 entries are expected.
    const recording w3 = make_recording(3, 428 + 40, 0x20);  // 35 entries and 8 bytes carried, then 4 + 36
    // 856 is exactly two chunks of 428, so the end shows only in a third chunk that holds nothing
    // but its 12 header bytes.
    const recording exact = make_recording(1, 856, 0x30);    // chunks of 440, 440 and 12
    const recording second = make_recording(2, 64, 0x40);
    const std::vector<tba_case> cases = {
        {"width 1, one chunk", {w1}, {"/c", "0102"}, "1 out of 1 iterations achieved\r\n" + tba_statistics(1, 20), 0,
         w1.lines()},
        {"width 3, carried across chunks", {w3}, {"/c", "0102"},
         "1 out of 1 iterations achieved\r\n" + tba_statistics(1, 12 + 39 * 12), 0, w3.lines()},
        {"856 data bytes: the last chunk holds only its header", {exact}, {"/c", "0102"},
         "1 out of 1 iterations achieved\r\n" + tba_statistics(1, 12 + 856), 0, exact.lines()},
        {"two recordings", {w1, second}, {"/c", "0102", "/count", "2"},
         PERIODIC + "2 out of 2 iterations achieved\r\n" + tba_statistics(2, 20 + 12 + 64), 0,
         w1.lines() + second.lines()},
        {"count 0: one pass, no iterations message", {w1}, {"/c", "0102", "/count", "0"}, tba_statistics(1, 20), 0,
         w1.lines()},
    };
    for (const tba_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh simulator for each case, so that the transcript counts below belong to this run
        // alone.
        sim_fixture sim(scenario(c.recordings));
        ASSERT_TRUE(sim.ok) << sim.error;
        temp_dir files;
        const std::string out = files.file("tba.txt");
        std::vector<std::string> args = {sim.port, "TBALOGS", "/o", out};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        sim_run r = sim.run(args);
        EXPECT_EQ(c.exit_status, r.run.exit_status);
        // regex_match needs the whole output to fit, so an extra warning or a missing line fails
        // here.
        EXPECT_TRUE(std::regex_match(r.run.out, std::regex(START + c.printed_regex))) << r.run.out;
        EXPECT_EQ(c.file, read_file_bytes(out));
        // The configuration went out once, exactly as given.
        std::vector<seen_request> configs = requests_for(r.transcript, CONFIG_LEAF);
        // An assertion rather than an expectation, because the next line reads configs[0].
        ASSERT_EQ(1u, configs.size());
        // The two configuration bytes are the last two of the request frame.
        EXPECT_EQ("0102", hex_of(std::vector<uint8_t>(configs[0].frame.end() - 2, configs[0].frame.end())));
        // Off once, then on for each recording.
        size_t recordings = c.recordings.size() == 2 ? 2 : 1;
        EXPECT_EQ(1 + recordings, requests_for(r.transcript, MODE_LEAF).size());
    }
}

TEST(Tbalogs, WarningsAndFailures) {
    const recording w1 = make_recording(1, 8, 0x10);
    // Made with width 1 and then patched, so that byte 4 is 0x40 and the width reads as 4. Capture
    // must stop after the header, so the expected file is the first 25 characters of lines(): 24
    // digits and the line end.
    const recording width4 = [] {
        recording r = make_recording(1, 16, 0x50);
        r.header[4] = 0x40;
        return r;
    }();
    // Its 16 data bytes are 12 + 4. With /count 2 the same recording is read twice, and the 4
    // bytes left from the first are reported when the second starts. Only whole entries are
    // counted, 12 + 12 bytes each time.
    const recording short_entry = make_recording(3, 16, 0x60);  // one entry and 4 bytes left
    // The leaves overrides make one leaf misbehave while the rest of the recorder works. A status
    // of 99 is 0x63 and comes back in the printed code 00010063. Failures of the mode or done leaf
    // and a bad width end with 2, while left-over bytes and a reached time limit end with 0.
    struct failure_case {
        const char* what;
        std::string scenario;
        std::vector<std::string> extra_args;
        std::string printed_regex;  // the whole output
        int exit_status;
        // Empty means that the file is not compared.
        std::string file;
    } cases[] = {
        {"no configuration: the warning and no configuration set", scenario({w1}), {},
         START + SKIP_CONFIG + "1 out of 1 iterations achieved\r\n" + tba_statistics(1, 20), 0, w1.lines()},
        {"a chip of another family is warned about and still read", scenario({w1}, "D011510600000006"), {},
         "Warning: current chip ZEQ_CHIP_FAMILY_QN63 does not support TBA logs\r\n" + START + SKIP_CONFIG +
             "1 out of 1 iterations achieved\r\n" + tba_statistics(1, 20),
         0, w1.lines()},
        {"done reply of 2 bytes",
         scenario({w1}, QP7500, "", R"(, "leaves": [ { "address": "0x00011402", "override": { "extra_bytes": "00" } } ])"),
         {}, START + SKIP_CONFIG + "TBA check recording done failed. Parsing failed.\n" + tba_statistics(0, 0), 2, ""},
        {"done get refused",
         scenario({w1}, QP7500, "", R"(, "leaves": [ { "address": "0x00011402", "override": { "status": 99 } } ])"),
         {},
         START + SKIP_CONFIG + "ZEQ code: 00010063 \\(.*\\)\nTBA check recording done failed.\n" +
             tba_statistics(0, 0),
         2, ""},
        {"mode refused before the loop",
         scenario({w1}, QP7500, "", R"(, "leaves": [ { "address": "0x00011401", "override": { "status": 99 } } ])"),
         {}, START + "ZEQ code: 00010063 \\(.*\\)\nTBA zeq_tba_set_mode failed.\n", 2, ""},
        {"width code 4", scenario({width4}), {},
         START + SKIP_CONFIG + "Error: TBA data packing width 4 is invalid\n" + tba_statistics(1, 12), 2,
         width4.lines().substr(0, 25)},
        {"bytes left when the next recording starts", scenario({short_entry}), {"/count", "2"},
         START + SKIP_CONFIG + PERIODIC +
             "Error: Excessive 4 bytes left from previous TBA window. The resulting logs should be considered as "
             "invalid\n2 out of 2 iterations achieved\r\n" +
             tba_statistics(2, 2 * (12 + 12)),
         0, ""},
        {"recorder never done: the duration ends it", scenario({}, QP7500, R"(, "never_done": true)"),
         {"/duration", "1"}, START + SKIP_CONFIG + PERIODIC + "Duration limit 1 sec achieved\r\n" + tba_statistics(0, 0), 0,
         ""},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_fixture sim(c.scenario);
        ASSERT_TRUE(sim.ok) << sim.error;
        temp_dir files;
        const std::string out = files.file("tba.txt");
        std::vector<std::string> args = {sim.port, "TBALOGS", "/o", out};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        sim_run r = sim.run(args);
        EXPECT_EQ(c.exit_status, r.run.exit_status);
        EXPECT_TRUE(std::regex_match(r.run.out, std::regex(c.printed_regex))) << r.run.out;
        if (!c.file.empty()) {
            EXPECT_EQ(c.file, read_file_bytes(out));
        }
        // Without extra arguments there is no /c, so nothing may have been sent to the
        // configuration leaf, not even a default.
        if (c.extra_args.empty()) {
            EXPECT_TRUE(requests_for(r.transcript, CONFIG_LEAF).empty());
        }
    }
}

// A chip whose recording never ends: the done leaf always reads 1 and every
// chunk is full (width 1, entries ABABABAB).
const std::string ENDLESS_HEADER = "0102030410060708090A0B0C";
// Plain leaves with fixed values take the place of the recorder, so reading does not use anything
// up. The chunk is 12 + 428 = 440 bytes, and header byte 4 is 0x10, which makes an entry 4 bytes
// wide.
std::string endless_scenario() {
    return R"({ "chips": [ { "identity": ")" + QP7500 + R"(", "leaves": [
        { "address": "0x00011400" }, { "address": "0x00011401", "value": "00" },
        { "address": "0x00011402", "value": "01" },
        { "address": "0x00011403", "value": ")" + ENDLESS_HEADER + repeat_text("AB", 428) + R"(" } ] } ] })";
}

// The file of an endless recording stopped at a chunk boundary: its header
// line and whole entry lines; returns the bytes the counters show for it.
size_t check_endless_file(const std::string& text) {
    const std::string header = ENDLESS_HEADER + "\n";
    EXPECT_EQ(header, text.substr(0, header.size()));
    // An entry line is eight digits and a line end. The division drops an unfinished last line, so
    // the comparison with the rebuilt text then fails and shows it.
    const size_t entries = (text.size() - header.size()) / 9;
    EXPECT_EQ(header + repeat_text("ABABABAB\n", entries), text);
    EXPECT_EQ(0u, entries % 107) << "a chunk of 428 bytes holds 107 entries";
    // Only the first chunk's header counts, since the later ones continue the same recording. One
    // chunk gives 12 + 428 = 440 bytes and two give 868.
    return 12 + 4 * entries;
}

// The recording never finishes, so a capture that checked its limits only between recordings would
// hang here. The time limit and both signals must stop it inside a recording, with exit status 0
// and counters that agree with the file.
TEST(Tbalogs, ChunksThatNeverEndYieldToTheTimeLimitAndToStopSignals) {
    // The unfinished recording counts as one entity. The byte count is the only group, and it
    // comes after those of the patterns put in front of it.
    const std::string final_line = "TBA log statistics: received 1 log entities \\((\\d+) log bytes\\) within \\d+ seconds\n";
    {
        SCOPED_TRACE("/duration 1");
        sim_fixture sim(endless_scenario());
        ASSERT_TRUE(sim.ok) << sim.error;
        temp_dir files;
        const std::string out = files.file("tba.txt");
        background_process tbalogs(KESTRUM_BIN, {sim.port, "TBALOGS", "/o", out, "/duration", "1"});
        ASSERT_TRUE(tbalogs.started);
        // Far more than the one second asked for, so a slow machine passes and a hang is still
        // reported as a failure.
        run_result r = tbalogs.wait(15000);
        ASSERT_FALSE(r.timed_out) << r.out.substr(0, 400);
        EXPECT_EQ(0, r.exit_status);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.out, m, std::regex(START + SKIP_CONFIG + "Duration limit 1 sec achieved\r\n" +
                                                          final_line)))
            << r.out;
        // START holds groups 1 and 2, so the byte count is group 3.
        EXPECT_EQ(m[3].str(), std::to_string(check_endless_file(read_file_bytes(out))));
    }
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
        sim_fixture sim(endless_scenario());
        ASSERT_TRUE(sim.ok) << sim.error;
        temp_dir files;
        const std::string out = files.file("tba.txt");
        // The run is expected to go on until the signal, and its output must show no duration
        // message.
        background_process tbalogs(KESTRUM_BIN, {sim.port, "TBALOGS", "/o", out, "/duration", "0"});
        ASSERT_TRUE(tbalogs.started);
        // Waiting for the warning makes sure that the capture has started; the pause after it
        // leaves time for chunks to be read before the signal.
        ASSERT_TRUE(tbalogs.wait_for_output(SKIP_CONFIG, 10000)) << tbalogs.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tbalogs.signal(signal_number);
        run_result r = tbalogs.wait(5000);
        ASSERT_FALSE(r.timed_out) << r.out.substr(0, 400);
        EXPECT_EQ(0, r.exit_status);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.out, m, std::regex(START + SKIP_CONFIG + PERIODIC + final_line))) << r.out;
        // PERIODIC adds two groups even when it matches nothing, which moves the byte count from
        // group 3 to group 5.
        EXPECT_EQ(m[5].str(), std::to_string(check_endless_file(read_file_bytes(out))));
    }
}

// A missing /o is refused before any mode request, so the chip's recorder stays as it was.
TEST(Tbalogs, OutputIsRequired) {
    sim_fixture sim(scenario({make_recording(1, 8, 1)}));
    ASSERT_TRUE(sim.ok) << sim.error;
    sim_run r = sim.run({sim.port, "TBALOGS", "/count", "1"});
    EXPECT_EQ(2, r.run.exit_status);
    EXPECT_EQ("TBALOGS requires /output <file> to be set\n", r.run.out);
    EXPECT_TRUE(requests_for(r.transcript, MODE_LEAF).empty());
}

// An output or RIF log file that cannot be made ends the run with status 2
// before the recorder is touched.
TEST(Tbalogs, FileInAMissingFolderEndsWithTwoBeforeCapturing) {
    sim_fixture sim(scenario({make_recording(1, 8, 1)}));
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    // None of the folders in between exist, so opening the file for writing has to fail.
    const std::string missing = files.file("no/such/dir/t.txt");
    struct missing_case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"output file", {sim.port, "TBALOGS", "/o", missing}, "Failed to open TBA log file '" + missing +
                                                                  "' for writing\r\n"},
        {"RIF log file", {"/rif-log-file", missing, sim.port, "TBALOGS", "/o", files.file("t.txt")},
         rif_log_open_failed(missing)},
    };
    for (const missing_case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_run r = sim.run(c.args);
        ASSERT_FALSE(r.run.timed_out);
        EXPECT_EQ(2, r.run.exit_status);
        EXPECT_EQ(c.out, r.run.out);
        EXPECT_TRUE(requests_for(r.transcript, MODE_LEAF).empty());
        // The failed run must not have created the folders or the file on its own.
        EXPECT_NE(0, access(missing.c_str(), F_OK));
    }
}

// SIGKILL cannot be caught, so nothing can be flushed at exit: what the file holds was written
// while the capture ran.
TEST(Tbalogs, KilledOutrightKeepsEveryChunkBeforeTheKill) {
    const recording w1 = make_recording(1, 8, 0x10);
    sim_fixture sim(scenario({w1}));
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    const std::string out = files.file("tba.txt");
    // The count is far too high to be reached, so the process is still running when it is killed.
    background_process tbalogs(KESTRUM_BIN, {sim.port, "TBALOGS", "/o", out, "/count", "100000", "/interval", "5"});
    ASSERT_TRUE(tbalogs.started);
    ASSERT_TRUE(tbalogs.wait_for_output("TBA log statistics", 10000)) << tbalogs.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tbalogs.signal(SIGKILL);
    run_result r = tbalogs.wait(5000);
    // A process ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(128 + SIGKILL, r.exit_status);
    // The transcript is read only after the simulator has caught up, or the last requests could be
    // missing from the count.
    ASSERT_TRUE(sim.sync());
    // Every recording read before the kill is in the file whole: its header
    // and its two entries (the last one read may be missing).
    const std::string text = read_file_bytes(out);
    // One request is the switch-off before the loop.
    const size_t switched_on = requests_for(sim.transcript(), MODE_LEAF).size() - 1;
    // With fewer recordings the comparison below would say little about data being written as it
    // arrives.
    ASSERT_GE(switched_on, 10u);
    std::string whole;
    size_t recordings = 0;
    // Whole recordings of 43 characters are added until they are at least as long as the file.
    // Equality then proves that the file ends at a recording's end.
    while (whole.size() < text.size()) {
        whole += w1.lines();
        ++recordings;
    }
    EXPECT_EQ(whole, text);
    // The last recording switched on may not have been read yet, so the file may be one behind.
    EXPECT_GE(recordings + 1, switched_on);
}

}  // namespace
