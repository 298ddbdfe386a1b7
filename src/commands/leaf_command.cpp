#include "commands/leaf_command.h"

#include "common/console.h"

int leaf_command(const leaf_args& leaf, const parsed_request& request, int mode) {
    static const char* const names[] = {"ZEQGET", "ZEQGETP", "ZEQSET"};
    (void)leaf;
    (void)request;
    console_printf("%s is not available in this build\n", names[mode >= 0 && mode <= 2 ? mode : 0]);
    return 2;
}
