/*
 * Reports the operation as unavailable and returns 2, ignoring the request; numbers outside 0 to 4
 * print as ERASE.
 */
#include "flash/flash_commands.h"

#include "common/console.h"

int flash_command(const parsed_request& request, int operation) {
    static const char* const names[] = {"ERASE", "ERASE", "BURN", "VERIFY", "LOAD"};
    (void)request;
    console_printf("%s is not available in this build\n", names[operation >= 0 && operation <= 4 ? operation : 0]);
    return 2;
}
