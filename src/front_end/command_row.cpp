/*
 * Finds a command by trying the rows in order; the first match wins, and its own id is returned,
 * not its position.
 */
#include "front_end/command_row.h"

#include <strings.h>

int32_t find_command(command_rows rows, const char* word) {
    for (const command_row& row : rows) {
        if (strcasecmp(word, row.keyword) == 0) {
            return row.id;
        }
    }
    return CMD_NONE;
}
