#include "commands/tbalogs.h"

#include "common/console.h"

int tbalogs_command(const capture_args& tbalogs, const parsed_request& request) {
    (void)tbalogs;
    (void)request;
    console_printf("TBALOGS is not available in this build\n");
    return 2;
}
