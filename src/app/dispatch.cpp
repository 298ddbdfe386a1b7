#include "app/dispatch.h"

#include "commands/discover_mac.h"
#include "transport/rif_log_records.h"
#include "commands/fwlogs.h"
#include "commands/leaf_command.h"
#include "commands/leaf_request.h"
#include "commands/monitor.h"
#include "commands/multiport_zeqget.h"
#include "commands/tbalogs.h"
#include "commands/extract_fw.h"
#include "commands/flash_commands.h"
#include "protocol/packet_decoder.h"
#include "commands/ports_command.h"

namespace {

// Operations of the flash command entry.
enum : int { FLASH_OP_ERASE = 0, FLASH_OP_BURN = 2, FLASH_OP_VERIFY = 3, FLASH_OP_LOAD = 4 };

using command_handler = int (*)(const parsed_request& request);

int run_zeqget(const parsed_request& r) { return leaf_command(r.leaf, r, LEAF_MODE_GET); }
int run_zeqgetp(const parsed_request& r) { return leaf_command(r.leaf, r, LEAF_MODE_GET_PARAMS); }
int run_zeqset(const parsed_request& r) { return leaf_command(r.leaf, r, LEAF_MODE_SET); }
int run_zeqparse(const parsed_request& r) { return decode_packet(r.packet); }
int run_erase(const parsed_request& r) { return flash_command(r, FLASH_OP_ERASE); }
int run_burn(const parsed_request& r) { return flash_command(r, FLASH_OP_BURN); }
int run_verify(const parsed_request& r) { return flash_command(r, FLASH_OP_VERIFY); }
int run_load(const parsed_request& r) { return flash_command(r, FLASH_OP_LOAD); }
int run_discover_mac(const parsed_request& r) { return discover_mac_command(r.discover, r); }
int run_monitor(const parsed_request& r) { return monitor_command(r.monitor, r); }
int run_fwlogs(const parsed_request& r) { return fwlogs_command(r.fwlogs, r); }
int run_tbalogs(const parsed_request& r) { return tbalogs_command(r.tbalogs, r); }
int run_ports(const parsed_request&) { return ports_command(); }
int run_extract_fw(const parsed_request& r) { return extract_fw_command(r.extract_file); }
int run_multiport_zeqget(const parsed_request& r) { return multiport_zeqget_command(r.multiport, r); }

// Indexed by command identifier.
constexpr command_handler HANDLERS[] = {
    run_zeqget,       run_zeqgetp,  run_zeqset,   run_zeqparse, run_erase,
    run_burn,         run_verify,   run_load,     run_discover_mac, run_monitor,
    run_fwlogs,       run_tbalogs,  run_ports,    run_extract_fw, run_multiport_zeqget,
};
static_assert(sizeof HANDLERS / sizeof HANDLERS[0] == CMD_NONE, "one handler per command identifier");

}  // namespace

int run_command(const parsed_request& request) {
    if (request.command < 0 || request.command >= CMD_NONE) {
        return 2;
    }
    // A RIF log record that could not be saved fails the run after the
    // command's own output, whichever command attached the log file.
    const uint32_t log_failures_before = log_file_failures();
    const int status = HANDLERS[request.command](request);
    return status == 0 && log_file_failures() != log_failures_before ? 2 : status;
}
