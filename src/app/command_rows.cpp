#include "app/command_rows.h"

#include "commands/discover_mac.h"
#include "commands/extract_fw.h"
#include "commands/flash_commands.h"
#include "commands/fwlogs.h"
#include "commands/leaf_command.h"
#include "commands/leaf_request.h"
#include "commands/monitor.h"
#include "commands/multiport_zeqget.h"
#include "commands/ports_command.h"
#include "commands/tbalogs.h"
#include "front_end/argument_parser.h"
#include "protocol/packet_decoder.h"

namespace {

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

}  // namespace

constexpr command_row COMMAND_ROWS[COMMAND_COUNT] = {
    {.id = CMD_ZEQGET, .keyword = "ZEQGET", .read_arguments = read_zeqget, .run = run_zeqget},
    {.id = CMD_ZEQGETP, .keyword = "ZEQGETP", .read_arguments = read_zeqgetp, .run = run_zeqgetp},
    {.id = CMD_ZEQSET, .keyword = "ZEQSET", .read_arguments = read_zeqset, .run = run_zeqset},
    {.id = CMD_ZEQPARSE, .keyword = "ZEQPARSE", .read_arguments = read_zeqparse, .run = run_zeqparse},
    {.id = CMD_ERASE, .keyword = "ERASE", .read_arguments = read_erase, .run = run_erase},
    {.id = CMD_BURN, .keyword = "BURN", .read_arguments = read_burn_or_verify, .run = run_burn},
    {.id = CMD_VERIFY, .keyword = "VERIFY", .read_arguments = read_burn_or_verify, .run = run_verify},
    {.id = CMD_LOAD, .keyword = "LOAD", .read_arguments = read_load, .run = run_load},
    {.id = CMD_DISCOVER_MAC, .keyword = "DISCOVER-MAC", .read_arguments = read_discover_mac, .run = run_discover_mac},
    {.id = CMD_MONITOR, .keyword = "MONITOR", .read_arguments = read_monitor, .run = run_monitor},
    {.id = CMD_FWLOGS, .keyword = "FWLOGS", .read_arguments = read_fwlogs, .run = run_fwlogs},
    {.id = CMD_TBALOGS, .keyword = "TBALOGS", .read_arguments = read_tbalogs, .run = run_tbalogs},
    {.id = CMD_PORTS, .keyword = "PORTS", .read_arguments = read_ports, .run = run_ports},
    {.id = CMD_EXTRACT_FW, .keyword = "EXTRACT-FW", .read_arguments = read_extract_fw, .run = run_extract_fw},
    {.id = CMD_MULTIPORT_ZEQGET,
     .keyword = "MULTIPORT-ZEQGET",
     .read_arguments = read_multiport_zeqget,
     .run = run_multiport_zeqget},
};
static_assert(rows_follow_ids(COMMAND_ROWS), "row i of the command table is command i, every member set");
