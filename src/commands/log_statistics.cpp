/*
 * Picks one of three line shapes. Seconds come from integer division, so 1999 ms prints as 1 and
 * 500 ms as 0, while exactly 0 ms leaves the time out.
 */
#include "commands/log_statistics.h"

#include "common/console.h"

void print_log_statistics(const char* label, const log_counters* counters, int32_t elapsed_ms) {
    if (counters == nullptr) {
        console_printf("%s: not available\n", label);
    } else if (elapsed_ms == 0) {
        console_printf("%s: received %u log entities (%u log bytes)\n", label, counters->entities, counters->bytes);
    } else {
        console_printf("%s: received %u log entities (%u log bytes) within %d seconds\n", label, counters->entities,
                       counters->bytes, elapsed_ms / 1000);
    }
}
