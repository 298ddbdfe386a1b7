// The shipped scenarios as kestrum-sim(1) describes them: the man page lists
// every scenario of sim/scenarios/, and says "no flash" of exactly those
// whose chips do not answer a status read of the EPROM leaf, as BURN, VERIFY
// and ERASE make it (asked of each chip through the real kestrum).
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "scenario_loader.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

const std::string SCENARIOS = std::string(KESTRUM_SOURCE_DIR) + "/sim/scenarios/";
const std::string MAN_PAGE = std::string(KESTRUM_SOURCE_DIR) + "/doc/man/kestrum-sim.1";

std::vector<std::string> shipped_scenarios() {
    std::vector<std::string> names;
    DIR* dir = opendir(SCENARIOS.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(name.substr(0, name.size() - 5));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The man page's entries under the scenario folder in FILES: each ".B name"
// between .RS and .RE, with the text of its paragraph.
std::map<std::string, std::string> man_page_entries() {
    std::map<std::string, std::string> entries;
    const std::string page = read_file_bytes(MAN_PAGE);
    const size_t folder = page.find(".I /usr/share/kestrum/scenarios/\n");
    if (folder == std::string::npos) return entries;
    const size_t start = page.find(".RS\n", folder);
    const size_t end = page.find(".RE\n", start);
    if (start == std::string::npos || end == std::string::npos) return entries;
    std::string current;
    size_t at = start;
    while (at < end) {
        size_t eol = page.find('\n', at);
        std::string line = page.substr(at, eol - at);
        at = eol + 1;
        if (line.rfind(".B ", 0) == 0) {
            current = line.substr(3);
            entries[current];
        } else if (!current.empty() && !line.empty() && line[0] != '.') {
            entries[current] += (entries[current].empty() ? "" : " ") + line;
        }
    }
    return entries;
}

// The three destination words of a chip, as kestrum takes them.
std::vector<std::string> destination_words(const kestrum_sim::zeq_destination& d) {
    char mac[13], tpg[5], subsystem[5];
    std::snprintf(mac, sizeof mac, "%02X%02X%02X%02X%02X%02X", d.mac[0], d.mac[1], d.mac[2], d.mac[3], d.mac[4],
                  d.mac[5]);
    std::snprintf(tpg, sizeof tpg, "%02X%02X", d.tpg[0], d.tpg[1]);
    std::snprintf(subsystem, sizeof subsystem, "%04X", d.subsystem_id);
    return {mac, tpg, subsystem};
}

TEST(ShippedScenarios, TheManPageSaysWhichHaveAFlash) {
    const std::vector<std::string> names = shipped_scenarios();
    ASSERT_FALSE(names.empty());
    const std::map<std::string, std::string> entries = man_page_entries();
    std::vector<std::string> listed;
    for (const auto& [name, text] : entries) listed.push_back(name);
    EXPECT_EQ(names, listed) << "kestrum-sim(1) FILES lists the scenarios of sim/scenarios/";

    bool any_flash = false;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        kestrum_sim::scenario loaded;
        std::string error;
        ASSERT_EQ(0, kestrum_sim::load_scenario_file(SCENARIOS + name + ".json", loaded, error)) << error;
        sim_fixture sim(SCENARIOS + name + ".json");
        ASSERT_TRUE(sim.ok) << sim.error;
        bool has_flash = false;
        for (const kestrum_sim::chip_config& chip : loaded.chips) {
            // The status read that the flash commands poll: command 03 on the EPROM leaf.
            std::vector<std::string> args = {sim.port, "ZEQSET"};
            for (const std::string& word : destination_words(chip.dest)) args.push_back(word);
            args.push_back("00010100");
            args.push_back("0300000000000000");
            sim_run r = sim.run(args);
            const bool answered = r.run.exit_status == 0;
            if (!answered) {
                EXPECT_EQ("ZEQ code: 00010062 (HostIf command not supported)\n", r.run.out) << chip.name;
            }
            has_flash = has_flash || answered;
        }
        any_flash = any_flash || has_flash;
        const auto entry = entries.find(name);
        if (entry == entries.end()) continue;
        const bool says_no_flash = entry->second.find("no flash") != std::string::npos;
        const bool says_flash = entry->second.find("with a flash") != std::string::npos;
        EXPECT_EQ(!has_flash, says_no_flash) << entry->second;
        EXPECT_EQ(has_flash, says_flash) << entry->second;
    }
    EXPECT_TRUE(any_flash) << "some shipped scenario has a chip with a flash";
}

}  // namespace
