/*
 * Maps a keyword to its command identifier through a plain array of names, searched from the
 * front.
 */
#include "front_end/command_table.h"

#include <strings.h>

// The position is the identifier: "ZEQSET" at index 2 makes find_command return 2. The order must
// therefore follow the command identifiers, and a new keyword belongs at the place of its
// identifier.
const char* const COMMAND_KEYWORDS[COMMAND_COUNT] = {
    "ZEQGET", "ZEQGETP", "ZEQSET",       "ZEQPARSE", "ERASE",      "BURN",
    "VERIFY", "LOAD",    "DISCOVER-MAC", "MONITOR",  "FWLOGS",     "TBALOGS",
    "PORTS",  "EXTRACT-FW", "MULTIPORT-ZEQGET",
};
static_assert(sizeof COMMAND_KEYWORDS / sizeof COMMAND_KEYWORDS[0] == CMD_NONE,
              "one keyword per command identifier");

int32_t find_command(const char* word) {
    for (size_t id = 0; id < COMMAND_COUNT; ++id) {
        if (strcasecmp(word, COMMAND_KEYWORDS[id]) == 0) {
            return static_cast<int32_t>(id);
        }
    }
    return CMD_NONE;
}
