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
#include "commands/run_report.h"
#include "commands/tbalogs.h"
#include "front_end/argument_parser.h"
#include "front_end/usage_text.h"
#include "protocol/packet_decoder.h"

namespace {

int run_zeqget(const parsed_request& r) { return leaf_command(r.leaf, r, LEAF_MODE_GET); }
int run_zeqgetp(const parsed_request& r) { return leaf_command(r.leaf, r, LEAF_MODE_GET_PARAMS); }
int run_zeqset(const parsed_request& r) { return leaf_command(r.leaf, r, LEAF_MODE_SET); }
// A packet that does not decode fails the run at its decoding.
int run_zeqparse(const parsed_request& r) {
    const int status = decode_packet(r.packet);
    if (run_record* record = tool_record(); record != nullptr && status != 0) {
        record_failure(record->error, RECORD_STAGE_DECODE);
    }
    return status;
}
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

// The initializers name their members, which C++ accepts only in the order command_row declares
// them. With the size fixed at COMMAND_COUNT, a surplus row is a compile error, while a missing
// one would leave an empty row at the end, for the first check below to catch. Being constexpr is
// what lets both checks read the rows. Each usage block is one string joined from adjacent
// literals, so a comma between its lines would break the row. The blocks end with an empty line,
// which separates them when printed one after another. The keyword is spelled again inside the
// usage text, so a rename has to change both.
constexpr command_row COMMAND_ROWS[COMMAND_COUNT] = {
    {.id = CMD_ZEQGET,
     .keyword = "ZEQGET",
     .read_arguments = read_zeqget,
     .run = run_zeqget,
     .usage =
         "Kestrum [<options>] <port> ZEQGET [<dest-mac> <TPG> <subsystem-id>] <leaf-address> <leaf-size>\n"
         USAGE_EXAMPLE "/debug /interrupt-pin 6 /bitrate 900 i28 ZEQGET 00000104 255\n"
         USAGE_EXAMPLE "i28-1 ZEQGET 000000000000 0000 FFFF 00000104 255\n"
         USAGE_EXAMPLE "ia ZEQGET 000000000000 0000 FFFF 00000104 255\n"
         USAGE_EXAMPLE "/debug u4 ZEQGET 00000104 255\n"
         USAGE_EXAMPLE "u4 ZEQGET 000000000000 0000 FFFF 00000104 255\n"
         USAGE_EXAMPLE "/bitrate 230400 u4 ZEQGET 000000000000 0000 FFFF 00000104 255\n"
         USAGE_EXAMPLE "ua ZEQGET 000000000000 0000 FFFF 00000104 255\n"
         USAGE_EXAMPLE "/debug e0 ZEQGET 00010300 8\n"
         USAGE_EXAMPLE "/debug e0-020000000A01 ZEQGET 00010300 8\n"
         USAGE_EXAMPLE "/debug ea-020000000A01 ZEQGET 00010300 8\n"
         USAGE_EXAMPLE "/debug e0-020000000B02 ZEQGET 020000000C03 0000 0000 00010300 8\n"
         "           where 020000000B02 is local chip ethernet MAC, 020000000C03 is remote chip ZEQ MAC\n"
         "\n"},
    {.id = CMD_ZEQGETP,
     .keyword = "ZEQGETP",
     .read_arguments = read_zeqgetp,
     .run = run_zeqgetp,
     .usage =
         "Kestrum [<options>] <port> ZEQGETP [<dest-mac> <TPG> <subsystem-id>] <leaf-address> <leaf-size> "
         "<leaf-parameters>\n"
         USAGE_EXAMPLE "/debug /interrupt-pin 6 /bitrate 900 i28 ZEQGETP 0003000A 3 0025\n"
         USAGE_EXAMPLE "i28-1 ZEQGETP 000000000000 0000 FFFF 0003000A 3 0025\n"
         USAGE_EXAMPLE "ia ZEQGETP 000000000000 0000 FFFF 0003000A 3 0025\n"
         USAGE_EXAMPLE "u4 ZEQGETP 0003000A 3 0025\n"
         USAGE_EXAMPLE "/bitrate 230400 u4 ZEQGETP 0003000A 3 0025\n"
         USAGE_EXAMPLE "ua ZEQGETP 0003000A 3 0025\n"
         USAGE_EXAMPLE "/debug u4 ZEQGETP 000000000000 0000 FFFF 0003000A 3 0025\n"
         USAGE_EXAMPLE "e0-020000000B02 ZEQGETP 020000000C03 0000 0000 00010406 255 01\n"
         USAGE_EXAMPLE "ea-020000000B02 ZEQGETP 020000000C03 0000 0000 00010406 255 01\n"
         "\n"},
    {.id = CMD_ZEQSET,
     .keyword = "ZEQSET",
     .read_arguments = read_zeqset,
     .run = run_zeqset,
     .usage =
         "Kestrum [<options>] <port> ZEQSET [<dest-mac> <TPG> <subsystem-id>] <leaf-address> <data-bytes>\n"
         USAGE_EXAMPLE "i28 ZEQSET 00000104 AABBCCDDEEFF\n"
         USAGE_EXAMPLE "ia ZEQSET 00000104 AABBCCDDEEFF\n"
         USAGE_EXAMPLE "i28-1 ZEQSET 000000000000 0000 FFFF 00000104 AABBCCDDEEFF\n"
         USAGE_EXAMPLE "u4 ZEQSET 00000104 AABBCCDDEEFF\n"
         USAGE_EXAMPLE "/bitrate 230400 u4 ZEQSET 00000104 AABBCCDDEEFF\n"
         USAGE_EXAMPLE "ua ZEQSET 00000104 AABBCCDDEEFF\n"
         USAGE_EXAMPLE "u4 ZEQSET 000000000000 0000 FFFF 00000104 AABBCCDDEEFF\n"
         USAGE_EXAMPLE "e0-020000000B02 ZEQSET 020000000C03 0000 0000 00010604 01\n"
         USAGE_EXAMPLE "ea-020000000B02 ZEQSET 020000000C03 0000 0000 00010604 01\n"
         "\n"},
    {.id = CMD_ZEQPARSE,
     .keyword = "ZEQPARSE",
     .read_arguments = read_zeqparse,
     .run = run_zeqparse,
     .usage =
         "Kestrum ZEQPARSE <zeq-packet-in-hex>\n"
         USAGE_EXAMPLE "ZEQPARSE 7E000000000000000006024100FFFF00000000140001030000080064C011510600000006\n"
         "\n"},
    {.id = CMD_ERASE,
     .keyword = "ERASE",
     .read_arguments = read_erase,
     .run = run_erase,
     .usage =
         "Kestrum [<options>] <port> ERASE [<dest-mac> <TPG> <subsystem-id>] <bank-number> [<options>]\n"
         "  Examples (parameter 0xFF is used for full erase):\n"
         USAGE_EXAMPLE "i28 ERASE 3\n"
         USAGE_EXAMPLE "i28 ERASE 000000000000 0000 FFFF 3\n"
         USAGE_EXAMPLE "i28-1 ERASE 0xFF\n"
         USAGE_EXAMPLE "i28-1 ERASE 000000000000 0000 FFFF 0xFF\n"
         USAGE_EXAMPLE "i28-1 ERASE 000000000000 0000 FFFF 0xFF /eprom-leaf-address 0a0b0c0d\n"
         USAGE_EXAMPLE "u4 ERASE 3\n"
         USAGE_EXAMPLE "u4 ERASE 000000000000 0000 FFFF 3\n"
         USAGE_EXAMPLE "u4 ERASE 0xFF\n"
         USAGE_EXAMPLE "/bitrate 230400 u4 ERASE 0xFF\n"
         USAGE_EXAMPLE "u4 ERASE 000000000000 0000 FFFF 0xFF\n"
         USAGE_EXAMPLE "e0-020000000B02 ERASE 020000000C03 0000 0000 0xFF\n"
         "\n"},
    {.id = CMD_BURN,
     .keyword = "BURN",
     .read_arguments = read_burn_or_verify,
     .run = run_burn,
     .usage =
         "Kestrum [<options>] <port> BURN [<dest-mac> <TPG> <subsystem-id>] <bank-number> <file-name> [<options>]\n"
         "  Examples:\n"
         USAGE_EXAMPLE "i28 BURN 3 filename.hex\n"
         USAGE_EXAMPLE "i28-1 BURN 000000000000 0000 FFFF 3 filename.hex\n"
         USAGE_EXAMPLE "u4 BURN 3 filename.hex\n"
         USAGE_EXAMPLE "/bitrate 230400 u4 BURN 3 filename.hex\n"
         USAGE_EXAMPLE "u4 BURN 000000000000 0000 FFFF 3 filename.hex\n"
         USAGE_EXAMPLE "/block-size 440 u4 BURN 000000000000 0000 0014 1 filename.hex\n"
         USAGE_EXAMPLE "/block-size 440 u4 BURN 000000000000 0000 0014 1 filename.hex /eprom-leaf-address 0a0b0c0d "
                 "/image-include 0x40-0x10\n"
         USAGE_EXAMPLE "e0-020000000B02 BURN 020000000C03 0000 0000 0xFF filename.hex\n"
         "\n"},
    {.id = CMD_VERIFY,
     .keyword = "VERIFY",
     .read_arguments = read_burn_or_verify,
     .run = run_verify,
     .usage =
         "Kestrum [<options>] <port> VERIFY [<dest-mac> <TPG> <subsystem-id>] <bank-number> <file-name> [<options>]\n"
         "  Examples:\n"
         USAGE_EXAMPLE "i28 VERIFY 3 filename.hex\n"
         USAGE_EXAMPLE "i28-1 VERIFY 000000000000 0000 FFFF 3 filename.hex\n"
         USAGE_EXAMPLE "u4 VERIFY 3 filename.hex\n"
         USAGE_EXAMPLE "/bitrate 230400 u4 VERIFY 3 filename.hex\n"
         USAGE_EXAMPLE "u4 VERIFY 000000000000 0000 FFFF 3 filename.hex\n"
         USAGE_EXAMPLE "/block-size 444 u4 VERIFY 000000000000 0000 0014 1 filename.hex\n"
         USAGE_EXAMPLE "/block-size 444 u4 VERIFY 000000000000 0000 0014 1 filename.hex /eprom-leaf-address 0a0b0c0d "
                 "/image-exclude 0x40-0x10\n"
         USAGE_EXAMPLE "e0-020000000B02 VERIFY 020000000C03 0000 0000 0xFF filename.hex\n"
         "\n"},
    {.id = CMD_LOAD,
     .keyword = "LOAD",
     .read_arguments = read_load,
     .run = run_load,
     .usage =
         "Kestrum [<options>] <port> LOAD [<dest-mac> <TPG> <subsystem-id>] <file-name>\n"
         "  Examples:\n"
         USAGE_EXAMPLE "i28 LOAD filename.hex\n"
         USAGE_EXAMPLE "i28 LOAD 000000000000 0000 FFFF filename.hex\n"
         USAGE_EXAMPLE "i28-1 LOAD filename.upt\n"
         USAGE_EXAMPLE "u4 LOAD filename.hex\n"
         USAGE_EXAMPLE "/bitrate 230400 u4 LOAD filename.hex\n"
         USAGE_EXAMPLE "u4 LOAD 000000000000 0000 FFFF filename.hex\n"
         "\n"},
    {.id = CMD_DISCOVER_MAC,
     .keyword = "DISCOVER-MAC",
     .read_arguments = read_discover_mac,
     .run = run_discover_mac,
     .usage =
         "Kestrum [<options>] <port> DISCOVER-MAC\n"
         USAGE_EXAMPLE "i28 DISCOVER-MAC\n"
         USAGE_EXAMPLE "i28-1 DISCOVER-MAC\n"
         USAGE_EXAMPLE "/bitrate 900 i28 DISCOVER-MAC\n"
         USAGE_EXAMPLE "e0-020000000B02 DISCOVER-MAC\n"
         "\n"},
    {.id = CMD_MONITOR,
     .keyword = "MONITOR",
     .read_arguments = read_monitor,
     .run = run_monitor,
     .usage =
         "Kestrum [<options>] <port> MONITOR [/duration <seconds>] [/file-size <size-kb>]\n"
         "  Examples:\n"
         USAGE_EXAMPLE "/rif-log-file rifLog.cap u4 MONITOR /duration 60\n"
         USAGE_EXAMPLE "/rif-log-file rifLog.cap u4 MONITOR /duration 60 /file-size 1024\n"
         "\n"},
    {.id = CMD_FWLOGS,
     .keyword = "FWLOGS",
     .read_arguments = read_fwlogs,
     .run = run_fwlogs,
     .usage =
         "Kestrum [<options>] <port> FWLOGS [<dest-mac> <TPG> <subsystem-id>]\n"
         "            /source {rif|leaf|leafhist|<leaf-address>} {/o|/output} <file-name>\n"
         "            [/duration <seconds>] [/interval <milliseconds>] [/file-size <size-kb>]\n"
         "  Examples:\n"
         USAGE_EXAMPLE "u4 FWLOGS /source rif /o fwlogs.cap /duration 60\n"
         USAGE_EXAMPLE "u4 FWLOGS /source rif /o fwlogs.cap /duration 60 /file-size 1024\n"
         USAGE_EXAMPLE "u4 FWLOGS /source leaf /o fwlogs.cap /duration 60 /interval 20\n"
         USAGE_EXAMPLE "u4 FWLOGS 000000000000 0000 000A /source leaf /o fwlogs.cap /duration 60 /interval 20\n"
         USAGE_EXAMPLE "u4 FWLOGS 000000000000 0000 000A /source 00011007 /o fwlogs.cap /duration 60 /interval 20\n"
         "\n"},
    {.id = CMD_TBALOGS,
     .keyword = "TBALOGS",
     .read_arguments = read_tbalogs,
     .run = run_tbalogs,
     .usage =
         "Kestrum [<options>] <port> TBALOGS [<dest-mac> <TPG> <subsystem-id>] {/o|/output} <file-name>\n"
         "            [{/c|/config} <hex-data>] [/count <number>] [/duration <seconds>]\n"
         "  Examples:\n"
         USAGE_EXAMPLE "u4 TBALOGS /o tbalogs.txt\n"
         USAGE_EXAMPLE "u4 TBALOGS /o tbalogs.txt /c 004100001000030019000000 /count 10\n"
         USAGE_EXAMPLE "u4 TBALOGS /o tbalogs.txt /c 010000001000030019000000 /count 2\n"
         "\n"},
    {.id = CMD_PORTS,
     .keyword = "PORTS",
     .read_arguments = read_ports,
     .run = run_ports,
     .usage =
         "Kestrum PORTS\n"
         USAGE_EXAMPLE "PORTS\n"
         "\n"},
    {.id = CMD_EXTRACT_FW,
     .keyword = "EXTRACT-FW",
     .read_arguments = read_extract_fw,
     .run = run_extract_fw,
     .usage =
         "Kestrum EXTRACT-FW <file-name>\n"
         USAGE_EXAMPLE "EXTRACT-FW filename.hex\n"
         "\n"},
    {.id = CMD_MULTIPORT_ZEQGET,
     .keyword = "MULTIPORT-ZEQGET",
     .read_arguments = read_multiport_zeqget,
     .run = run_multiport_zeqget,
     .usage =
         "Kestrum [<options>] <port1>[,<port2>[...]] MULTIPORT-ZEQGET \"<zeq-address1>\"[,\"<zeq-address2>\"[...]] "
         "<leaf-address> <leaf-size>\n"
         USAGE_EXAMPLE "/rif-log-file riflog.cap /debug u1,i28-0 MULTIPORT-ZEQGET \"000000000000 0000 000A\","
                 "\"000000000000 0000 0014\" 00000104 255\n"
         "\n"},
};
// This order makes an id usable as an index: COMMAND_ROWS[CMD_ERASE] is the ERASE row. ERASE
// stands fifth, so its id has to be 4; a row inserted above it without an id at the same place in
// the enumeration stops the build instead of shifting later commands onto the wrong functions.
static_assert(rows_follow_ids(COMMAND_ROWS), "row i of the command table is command i, every member set");
// Longer usage texts or further examples can trip this check. A total equal to the capacity still
// passes; beyond that, USAGE_BLOCKS_CAPACITY has to grow along with the texts.
static_assert(usage_blocks_length(COMMAND_ROWS) <= USAGE_BLOCKS_CAPACITY, "the usage blocks fit the usage text");
