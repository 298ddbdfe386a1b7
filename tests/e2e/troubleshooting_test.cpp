// The troubleshooting entries of the README and of kestrum(1) are keyed by
// the lines kestrum prints: for the failures reproduced here, the real
// binary's lines are quoted there as printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/hex_image.h"
#include "support/host_view.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

std::string readme() { return read_file_bytes(std::string(KESTRUM_SOURCE_DIR) + "/README.md"); }

// kestrum(1) as a reader sees it, each paragraph on one line, runs of blanks as one.
std::string man_page_text() {
    run_options options;
    options.env = {{"MANWIDTH", "4000"}, {"LC_ALL", "C"}};
    run_result r = run_program("/usr/bin/man", {"-l", std::string(KESTRUM_SOURCE_DIR) + "/doc/man/kestrum.1"}, options);
    std::string out;
    for (char c : r.out) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    return out;
}

// The troubleshooting section of the rendered page.
std::string man_troubleshooting() {
    const std::string text = man_page_text();
    const size_t start = text.find("\nTROUBLESHOOTING\n");
    const size_t end = text.find("\nSEE ALSO\n");
    return start == std::string::npos || end == std::string::npos ? "" : text.substr(start, end - start);
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        out.push_back(text.substr(at, eol - at));
        at = eol + 1;
    }
    return out;
}

// Each printed line is in the README's table (in double quotes, as printed)
// and in kestrum(1) (trailing blanks aside).
void expect_quoted(const std::vector<std::string>& printed) {
    const std::string table = readme();
    const std::string page = man_troubleshooting();
    ASSERT_FALSE(page.empty());
    for (const std::string& line : printed) {
        EXPECT_NE(std::string::npos, table.find("\"" + line + "\"")) << "README.md does not quote: " << line;
        std::string trimmed = line;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        EXPECT_NE(std::string::npos, page.find(trimmed)) << "kestrum(1) does not quote: " << trimmed;
    }
}

TEST(Troubleshooting, BurnOnAChipWithoutFlash) {
    sim_fixture sim(sim_scenario("default.json"));
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir files;
    hex_image::writer image;
    image.data(0, hex_image::fw_header(0xC0115106, 0x00000006, hex_image::word_order::big));
    image.fill(0x800, 64, 0x5A);
    image.end_of_file();
    const std::string path = files.file("fw.hex");
    write_file_bytes(path, image.text);

    sim_run r = sim.run({sim.port, "BURN", "1", path});
    EXPECT_EQ(2, r.run.exit_status);
    const std::vector<std::string> lines = split_lines(r.run.out);
    ASSERT_GE(lines.size(), 6u) << r.run.out;
    EXPECT_EQ("Burn started...", lines[0]);
    EXPECT_EQ("ZEQ code: 00010062 (HostIf command not supported)", lines[1]);
    const std::string abort = "Error: Read flash status has failed multiple times for more than 10000 ms. Aborting Erase.";
    size_t end = 0;
    while (end < lines.size() && lines[end] != abort) ++end;
    ASSERT_LT(end, lines.size()) << r.run.out;
    // The first warning, as it reads when the chip answers within a millisecond.
    const std::regex warning(
        "Warning: Read flash status has failed for last [0-9]+ ms, yet [0-9]+ ms remaining. Waiting 100 ms before "
        "next attempt");
    ASSERT_TRUE(std::regex_match(lines[2], warning)) << lines[2];
    expect_quoted({lines[1],
                   "Warning: Read flash status has failed for last 0 ms, yet 10000 ms remaining. Waiting 100 ms before "
                   "next attempt",
                   abort});
}

TEST(Troubleshooting, TheVirtualAdapterWithoutASimulator) {
    // A port directory of the test's own, where no simulator serves the
    // socket, seen at the path the adapter tries by default.
    private_port_directory ports;
    host_view view;
    view.port_directory(ports.path);
    run_options options;
    options.env = {{"LD_LIBRARY_PATH", KESTRUM_I2C_ADAPTER_DIR}, {"KESTRUM_SIM_I2C_SOCKET", ""}};
    run_result r = view.run_kestrum({"/debug", "i28", "ZEQGET", "00010300", "8"}, options);
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    const std::string uid = std::to_string(getuid());
    EXPECT_EQ("Failed to open Aardvark adapter. Return code : -2 \n"
              "Adapter port 0: virtual adapter: simulator not reachable at '/tmp/kestrum-" + uid +
                  "/aardvark.sock': No such file or directory\n",
              r.out);
    EXPECT_EQ(2, r.exit_status);
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(2u, lines.size());
    lines[1].replace(lines[1].find("/tmp/kestrum-" + uid), 13 + uid.size(), "/tmp/kestrum-<uid>");
    expect_quoted(lines);
}

}  // namespace
