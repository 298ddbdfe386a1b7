#include "commands/multiport_zeqget.h"

#include "common/console.h"

int multiport_zeqget_command(const multiport_args& multiport, const parsed_request& request) {
    (void)multiport;
    (void)request;
    console_printf("MULTIPORT-ZEQGET is not available in this build\n");
    return 2;
}
