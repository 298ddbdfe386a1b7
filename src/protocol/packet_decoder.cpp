#include "protocol/packet_decoder.h"

#include "common/console.h"

int decode_packet(const packet_args& packet) {
    (void)packet;
    console_printf("ZEQPARSE is not available in this build\n");
    return 2;
}
