#include "commands/fwlogs.h"

#include "common/console.h"

int fwlogs_command(const capture_args& fwlogs, const parsed_request& request) {
    (void)fwlogs;
    (void)request;
    console_printf("FWLOGS is not available in this build\n");
    return 2;
}
