#include "commands/network_info_print.h"

#include <cstring>

#include "common/console.h"
#include "protocol/result_codes.h"
#include "requests/network_info_format.h"

namespace {

void write_to_console(const char* text, size_t length, void*) {
    console_write(text, length);
}

}  // namespace

void print_network_info(const network_info& network) {
    char line[NETWORK_LINE_CAPACITY];
    format_network_info(network, line_sink{.line = line, .capacity = sizeof line, .write = write_to_console,
                                           .context = nullptr});
}

void print_discovery_failure(const discovery_result& result) {
    if (const char* line = discovery_failure_line(result.outcome); line != nullptr) {
        console_write(line, strlen(line));
    } else if (result.outcome == DISCOVERY_REQUEST_FAILED) {
        print_result_code(result.result_code);
    }
}
