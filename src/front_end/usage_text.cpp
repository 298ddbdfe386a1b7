/*
 * Builds the complete usage text in one buffer and hands it to the console in a single write. The
 * fixed head and tail live here, while the blocks between them come from the rows the caller
 * passes, in the order of those rows. The size check at compile time counts the blocks at their
 * agreed capacity, not at their real length, so it holds only for rows that respect that capacity.
 * A new option needs its lines added to the tail by hand, since nothing ties this text to the
 * parser's table.
 */
#include "front_end/usage_text.h"

#include "common/console.h"

namespace {

// Before the commands' blocks.
constexpr char USAGE_HEAD[] =
    "\n"
    "Usage:\n"
    "\n";

// After the commands' blocks: the port words and the options.
constexpr char USAGE_TAIL[] =
    "\n"
    "Possible formats of <port> argument:\n"
    "  i<address>           I2C Slave address in hex format \n"
    "  i<address>-<adapter> I2C adapter index is in decimal format \n"
    "  ia                   automatic detection of I2C adapter and Slave address \n"
    "  u<number>            Uart port number must be in decimal format \n"
    "  ua                   automatic detection of Uart ports \n"
    "  e<number>            Ethernet interface 'number' must be in decimal format \n"
    "  e<number>-<dest-mac> Ethernet destination mac 'dest-mac' must be in hexadecimal format \n"
    "  ea                   automatic detection of Ethernet ports. Broadcast mac address is used as remote mac \n"
    "Note: in case ethernet port in 'e<number>' format then 'beacon' frame will be used to resolve 'dest-mac' "
    "address \n"
    "\n"
    "Options:\n"
    "  /debug                     Enables debug output\n"
    "  /nosend                    Disables data transter to device (dry run)\n"
    "  /bitrate <number>          Sets baudrate for UART port or bitrate in kHz for I2C port. Default is 115200 "
    "(UART), 400 (I2C).\n"
    "  /rif-log-file <file>       Captures RIF log to file\n"
    "  /interrupt-pin <number>    Configures a pin for slave initiated transfer (Relevant only for Raspberry Pi). "
    "For example, 6 - GPIO06\n"
    "  /block-size <number>       Configures flash read/write block size for BURN, LOAD and VERIFY commands. "
    "Default is 448\n"
    "  /eprom-leaf-address        Set address of EPROM leaf to be used in programming for BURN, LOAD and verify "
    "commands.\n"
    "      <leaf-address>             The address is in hex format without prefix, for example: 00050100\n"
    "  /image-include             For BURN and VERIFY, does programming only for specified range of the image.\n"
    "      <address>-<size>           Cannot be used together with /image-exclude. Hex numbers are supported "
    "optionally with 0x prefix.\n"
    "  /image-exclude             For BURN and VERIFY, does programming of the image, excepting specified range.\n"
    "      <address>-<size>           Cannot be used together with /image-include. Hex numbers are supported "
    "optionally with 0x prefix.\n"
    "  /source <leaf>             Configures log source for FWLOGS command. Possible values:\n"
    "                                 rif, leaf, leafhist, <leaf-address>. Leaf address is in hex.\n"
    "                                 If leafhist is selected then /duration and /interval arguments are ignored.\n"
    "  /interval <milliseconds>   Configures polling interval for FWLOGS command. Relevant to leaf source only. "
    "Default is 20.\n"
    "  /duration <seconds>        Configures amount of time limit in seconds for MONITOR, FWLOGS and TBALOGS.\n"
    "                                 Default is -1 (no duration limit) for all relevant commands, except TBALOGS.\n"
    "                                 Default is 60 for TBALOGS command.\n"
    "  /file-size <size-kb>       Limit a size in kbytes (x1024) of captured log file for MONITOR and FWLOGS "
    "commands.\n"
    "                                 Default is 20480 (20MiB)\n"
    "  /count <count>             Count of iterations for TBALOGS command. Default is 1.\n"
    "  /config <hex-data>         Apply Configuration for TBALOGS in hex format. No default value. If no "
    "configuration specified, then\n"
    "                                 the configuration on device will not be touched.\n";
// Each sizeof includes its string's terminating null, so the sum is two more than the characters
// needed and leaves room for the final terminator. Lengthening the tail can make this fail; then
// the capacity of text_line has to grow or the text has to shrink.
static_assert(sizeof USAGE_HEAD + USAGE_BLOCKS_CAPACITY + sizeof USAGE_TAIL <= text_line::CAPACITY,
              "the usage text is written as one console line");

}  // namespace

void print_usage(command_rows rows) {
    // Static storage keeps what an earlier call left in it, so the reset must come before the
    // first append; otherwise a second call would print the text twice. The one buffer is shared
    // by all callers.
    static text_line usage;
    line_reset(usage);
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands. The same holds for the blocks and the tail.
    line_append(usage, "%s", USAGE_HEAD);
    for (const command_row& row : rows) {
        line_append(usage, "%s", row.usage);
    }
    line_append(usage, "%s", USAGE_TAIL);
    line_write(usage);
}
