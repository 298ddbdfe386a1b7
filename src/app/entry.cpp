#include "app/entry.h"

#include <cstdio>

#include "common/console.h"
#include "front_end/command_line.h"
#include "app/command_rows.h"
#include "app/dispatch.h"
#include "commands/run_report.h"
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
    if (the_request.report_file == nullptr) {
        return run_command(the_request);
    }
    const char* keyword = the_request.command >= 0 && the_request.command < CMD_NONE
                              ? COMMAND_ROWS[the_request.command].keyword
                              : nullptr;
    if (begin_run_report(the_request.report_file, argc - 1, argv + 1, keyword) != 0) {
        return 2;
    }
    char version[32];
    snprintf(version, sizeof version, "%d.%d.%d.%d", VERSION[0], VERSION[1], VERSION[2], VERSION[3]);
    return finish_run_report(run_command(the_request), version);
}
