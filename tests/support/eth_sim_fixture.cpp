/*
 * Starts the simulator on one end of an interface pair and runs the program against it from the
 * other. The constructor returns early with ok false when a step fails. run() dereferences sim,
 * which stays null without the pair, so ok must be checked first.
 */
#include "support/eth_sim_fixture.h"

eth_sim_fixture::eth_sim_fixture(const std::string& scenario, int mtu) : net(mtu) {
    if (!net.ok) return;
    sim_fixture_options options;
    options.launcher = net.chip_prefix();
    options.extra_args = {"--eth", net.chip_if};
    sim = std::make_unique<sim_fixture>(scenario, options);
    if (!sim->ok) {
        error = sim->error;
        return;
    }
    // "eth <interface> <MAC>": the fixture read the interface as the port and the MAC as the device.
    sim_mac_ = sim->device;
    if (sim->port != net.chip_if || sim_mac_.size() != 12) {
        error = "unexpected ready line: " + sim->ready_line;
        return;
    }
    ok = true;
}

sim_run eth_sim_fixture::run(const std::vector<std::string>& args, const run_options& options) {
    sim_run result;
    // Taken before the run, so that the transcript leaves out what earlier runs wrote.
    size_t from = sim->transcript_size();
    result.run = net.run_in_host(KESTRUM_BIN, args, options);
    (void)sim->sync();
    result.transcript = sim->transcript(from);
    return result;
}
