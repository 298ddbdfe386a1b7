// kestrum-sim: a ZEQ chip to talk to without hardware.
//   kestrum-sim --scenario FILE [--uart | --i2c | --eth IFNAME] [--port N] [--transcript FILE] [--port-dir DIR]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flash_leaves.h"
#include "install_paths.h"
#include "port_directory.h"
#include "scenario_loader.h"
#include "sim_server.h"

namespace {

// An array, not a pointer, so that sizeof gives the text's length; the writes subtract 1 to leave
// out the terminating zero.
constexpr const char usage[] =
    "usage: kestrum-sim --scenario FILE [--uart | --i2c | --eth IFNAME] [--port N] [--transcript FILE] [--port-dir DIR]\n"
    "  --scenario FILE    the chips, leaves, log traffic and faults (JSON); a NAME without '/' that is no\n"
    "                     file here is NAME.json of the installed scenarios (--scenario default)\n"
    "  --uart             serve on a pseudo-terminal linked as port u<N> (the default)\n"
    "  --i2c              serve virtual I2C adapters on <port-dir>/aardvark.sock; prints \"i2c <socket> <library folder>\"\n"
    "  --eth IFNAME       serve raw Ethernet frames on the network interface IFNAME\n"
    "  --port N           the port number, 100 to 255 (default: the scenario's, else the first free)\n"
    "  --transcript FILE  one JSON line per frame received and sent\n"
    "  --port-dir DIR     the port directory (default /tmp/kestrum-<uid>)\n"
    "Prints \"uart u<N> <device>\" (or \"eth <IFNAME> <MAC>\") once serving; ends on SIGINT, SIGTERM or when standard input closes.\n";

// The fronts, by their command-line flag; the first is the default.
struct front_choice {
    const char* flag;
    const kestrum_sim::front_ops* ops;
    bool takes_interface;  // the flag is followed by a network interface name
};
// main starts from entry 0 before it reads the arguments, so moving another row to the top changes
// the default front.
constexpr front_choice fronts[] = {
    {"--uart", &kestrum_sim::uart_front_ops, false},
    {"--i2c", &kestrum_sim::i2c_front_ops, false},
    {"--eth", &kestrum_sim::eth_front_ops, true},
};

// Returns the exit status, so that main can report and leave in one statement.
int refuse(const std::string& message) {
    std::string line = "kestrum-sim: " + message + "\n";
    (void)!write(2, line.data(), line.size());
    return 2;
}

bool parse_port(const char* text, uint32_t& port) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    // An empty text leaves end at the start, and trailing characters as in "120x" leave it before
    // the terminator; both are refused. The range check also catches overflow, where strtoul gives
    // its largest value, and "-5", which wraps to a huge one. port keeps its old value on failure.
    if (end == text || *end != '\0' || v < kestrum_sim::port_first || v > kestrum_sim::port_last) return false;
    port = static_cast<uint32_t>(v);
    return true;
}

// Standard input is watched for its end only when it is a pipe or a socket:
// /dev/null or a file would end the simulator at once, and reading a terminal
// from the background would stop it.
int control_descriptor() {
    struct stat info{};
    // A closed standard input fails here and counts as nothing to watch.
    if (fstat(0, &info) != 0) return -1;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return 0;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenario_path, transcript_path;
    kestrum_sim::front_options options;
    // Set before the arguments are read, so --port-dir replaces it.
    options.port_directory = kestrum_sim::default_port_directory();
    const kestrum_sim::front_ops* front = fronts[0].ops;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that needs a value but comes last fails its test below and ends up as an
        // unexpected argument; only the interface flag has a message of its own.
        bool has_value = i + 1 < argc;
        const front_choice* chosen = nullptr;
        for (const front_choice& f : fronts)
            if (arg == f.flag) chosen = &f;
        if (chosen != nullptr) {
            // With several front flags the last one wins, but an interface name read for an
            // earlier one stays in the options.
            front = chosen->ops;
            if (chosen->takes_interface) {
                if (!has_value) return refuse(arg + " needs a network interface name");
                options.interface_name = argv[++i];
            }
        } else if (arg == "--scenario" && has_value) {
            scenario_path = argv[++i];
        } else if (arg == "--transcript" && has_value) {
            transcript_path = argv[++i];
        } else if (arg == "--port-dir" && has_value) {
            options.port_directory = argv[++i];
        } else if (arg == "--port" && has_value) {
            // parse_port's argument has already moved i to the value, so argv[i] in the message is
            // the refused text, not the option.
            if (!parse_port(argv[++i], options.port)) return refuse(std::string("--port ") + argv[i] + ": expected 100 to 255");
        } else if (arg == "--help" || arg == "-h") {
            (void)!write(1, usage, sizeof usage - 1);
            return 0;
        } else {
            (void)!write(2, usage, sizeof usage - 1);
            return refuse("unexpected argument '" + arg + "'");
        }
    }
    // Checked after the loop, so --help works without a scenario.
    if (scenario_path.empty()) {
        (void)!write(2, usage, sizeof usage - 1);
        return refuse("--scenario FILE is required");
    }
    std::string error;
    kestrum_sim::scenario s;
    std::string scenario_file;
    // Finding the file and loading it are separate steps with one error text; either failure ends
    // the program before a context is set up or a port is taken.
    if (kestrum_sim::find_scenario(scenario_path, scenario_file, error) != 0) return refuse(error);
    if (kestrum_sim::load_scenario_file(scenario_file, s, error) != 0) return refuse(error);
    static kestrum_sim::sim_context ctx;
    // The scenario is moved into the context, so s must not be read after this. The transcript is
    // opened next because its log is a member of the context.
    kestrum_sim::sim_context_init(ctx, std::move(s));
    if (!transcript_path.empty() && kestrum_sim::transcript_open(ctx.log, transcript_path, error) != 0)
        return refuse(error);
    // Blocks until serving ends. The transcript is closed and the flash dumped before the status
    // is looked at, so both also happen when serving failed.
    int status = kestrum_sim::sim_serve(ctx, *front, options, control_descriptor(), 1, error);
    kestrum_sim::transcript_close(ctx.log);
    kestrum_sim::flash_dump(ctx.model);
    if (status != 0) return refuse(error);
    // Serving can end with status 0 and still leave an error text; that too is printed and gives
    // exit status 2.
    if (!error.empty()) return refuse(error);
    return 0;
}
