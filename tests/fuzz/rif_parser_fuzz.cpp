// Feeds arbitrary received bytes to the RIF parser: no input may write past
// the payload or response buffers, and a response never claims more bytes
// than its buffer holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/tool_ports.h"
#include "transport/rif_parser.h"
#include "transport/transport_table.h"

namespace {
rif_receiver g_rif;
port_object g_port;  // the port the receiver belongs to: its /debug flag
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser's messages are not what is tested here.
    if (freopen("/dev/null", "w", stdout) == nullptr) {
        return 0;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    memset(&g_rif, 0, sizeof g_rif);
    // The first byte picks the debug flag and the starting state.
    if (size > 0) {
        g_port.flags.debug = (data[0] & 1) != 0;
        g_rif.owner = &g_port;
        g_rif.state = (data[0] >> 1) & 3;
        ++data;
        --size;
    }
    for (size_t i = 0; i < size; ++i) {
        rif_parse_byte(g_rif, data[i]);
        if (g_rif.payload_len > RIF_PAYLOAD_SIZE || g_rif.response_len > RIF_PAYLOAD_SIZE || g_rif.state > 3) {
            abort();
        }
    }
    return 0;
}
