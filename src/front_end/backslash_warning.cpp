/*
 * Prints a warning when a word's first character is a backslash; an empty word passes silently.
 */
#include "front_end/backslash_warning.h"

#include "common/console.h"

void warn_if_backslash_flag(const char* word) {
    if (word[0] == '\\') {
        console_printf("WARNING: Incorrect format of flag. Using \\ instead of / . This flag will be missed.\n");
    }
}
