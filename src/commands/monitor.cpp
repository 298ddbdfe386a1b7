#include "commands/monitor.h"

#include "common/console.h"

int monitor_command(const port_arg& port, const parsed_request& request) {
    (void)port;
    (void)request;
    console_printf("MONITOR is not available in this build\n");
    return 2;
}
