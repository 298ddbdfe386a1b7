#include "app/entry.h"

#include <cstdio>

#include "common/console.h"
#include "front_end/command_line.h"
#include "app/command_rows.h"
#include "app/dispatch.h"
#include "front_end/usage_text.h"

namespace {

constexpr int VERSION[4] = {1, 0, 0, 57};

// The request of this run; it lives as long as the process.
parsed_request the_request;

}  // namespace

int kestrum_main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (parse_command_line(COMMAND_ROWS, argc, argv, the_request) != 0) {
        console_printf("SDK version: %d.%d.%d.%d \n", VERSION[0], VERSION[1], VERSION[2], VERSION[3]);
        print_usage(COMMAND_ROWS);
        return -1;
    }
    return run_command(the_request);
}
