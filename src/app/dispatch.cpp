#include "app/dispatch.h"

#include "app/command_rows.h"
#include "transport/rif_log_records.h"
#include "commands/run_report.h"
#include "commands/tool_ports.h"

int run_command(const parsed_request& request) {
    if (request.command < 0 || request.command >= CMD_NONE) {
        return 2;
    }
    // A RIF log record that could not be saved fails the run after the
    // command's own output, whichever command attached the log file.
    const uint32_t log_failures_before = log_file_failures();
    set_open_diagnostics(request.debug != 0);
    set_exchange_timeout(request.timeout_ms > 0 ? static_cast<uint32_t>(request.timeout_ms) : 0);
    const int status = COMMAND_ROWS[request.command].run(request);
    if (status == 0 && log_file_failures() != log_failures_before) {
        if (run_record* record = tool_record(); record != nullptr) {
            record_failure(record->error, RECORD_STAGE_LOG_FILE);
        }
        return 2;
    }
    return status;
}
