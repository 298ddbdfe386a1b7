// The chip simulator on the chip end of a veth pair, and the real kestrum
// run on the host end, where e0 is the veth end (the namespace has no other
// usable device).
//
//   eth_sim_fixture eth(sim_scenario("default.json"));
//   if (eth.skipped()) GTEST_SKIP() << eth.skip_reason();
//   ASSERT_TRUE(eth.ok) << eth.error;
//   sim_run r = eth.run({"e0-" + eth.chip_mac(), "ZEQGET", "00010300", "8"});
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/netns_fixture.h"
#include "support/sim_fixture.h"

struct eth_sim_fixture {
    // `scenario` as for sim_fixture: a file path or JSON text.
    explicit eth_sim_fixture(const std::string& scenario, int mtu = 9000);

    netns_pair net;
    std::unique_ptr<sim_fixture> sim;
    bool ok = false;    // the pair is there and the simulator serves on it
    std::string error;  // otherwise, when not skipped: what went wrong

    [[nodiscard]] bool skipped() const { return !net.ok; }
    const std::string& skip_reason() const { return net.skip_reason; }
    // The MAC the simulator sends from, 12 hex digits (from its ready line).
    const std::string& chip_mac() const { return sim_mac_; }
    const std::string& host_mac() const { return net.host_mac; }

    // Runs kestrum in the host namespace; waits until the simulator handled
    // all it received and collects the transcript lines written meanwhile.
    sim_run run(const std::vector<std::string>& args, const run_options& options = {});

private:
    std::string sim_mac_;
};
