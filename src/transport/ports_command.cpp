/*
 * Only prints a notice and returns 2; no port is enumerated.
 */
#include "transport/ports_command.h"

#include "common/console.h"

int ports_command() {
    console_printf("PORTS is not available in this build\n");
    return 2;
}
