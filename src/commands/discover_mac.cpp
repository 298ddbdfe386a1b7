#include "commands/discover_mac.h"

#include "common/console.h"

int discover_mac_command(const port_arg& port, const parsed_request& request) {
    (void)port;
    (void)request;
    console_printf("DISCOVER-MAC is not available in this build\n");
    return 2;
}
