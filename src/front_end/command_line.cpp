/*
 * Builds a complete request from the program's arguments. The defaults go in first, then options
 * overwrite them until a keyword is found, and that command's reader takes over the rest of the
 * line. Nothing is read after that reader returns, and a line without a keyword is refused.
 */
#include "front_end/command_line.h"

#include <cstring>

#include "front_end/backslash_warning.h"
#include "front_end/dest_address.h"
#include "front_end/option_parser.h"

namespace {

constexpr int32_t DEFAULT_INTERVAL_MS = 20;
// 20 MiB, that is 20971520 bytes.
constexpr int32_t DEFAULT_FILE_SIZE = 20 * 1024 * 1024;

// Text fields never stay null: a text that is not given is empty.
constexpr const char* NO_TEXT = "";

void reset_port(port_arg& port) {
    port.name = NO_TEXT;
}

}  // namespace

void reset_request(parsed_request& request) {
    // Must come first, as it wipes everything. It also leaves text pointers null, so each text
    // field needs its NO_TEXT below; a new one has to be added here too.
    memset(&request, 0, sizeof request);
    request.rif_log_file = NO_TEXT;
    // -1 marks a value as not given, which lets read_tbalogs put in its own default later.
    request.duration_ms = -1;
    request.interval_ms = DEFAULT_INTERVAL_MS;
    request.count = 1;
    request.interrupt_pin = -1;
    request.block_size = -1;
    request.file_size = DEFAULT_FILE_SIZE;
    request.output_file = NO_TEXT;
    request.command = CMD_ZEQGET;

    request.leaf.dest = default_dest_address();
    reset_port(request.leaf.port);
    request.flash.dest = default_dest_address();
    reset_port(request.flash.port);
    request.flash.file_name = NO_TEXT;
    reset_port(request.discover);
    reset_port(request.monitor);
    request.fwlogs.dest = default_dest_address();
    reset_port(request.fwlogs.port);
    request.tbalogs.dest = default_dest_address();
    reset_port(request.tbalogs.port);
    request.extract_file = NO_TEXT;
    for (size_t i = 0; i < MULTIPORT_MAX_PORTS; ++i) {
        request.multiport.dest[i] = default_dest_address();
        reset_port(request.multiport.port[i]);
    }
}

int parse_command_line(command_rows rows, int argc, const char* const* argv, parsed_request& request) {
    reset_request(request);
    size_t count = argc > 0 ? static_cast<size_t>(argc) : 0;
    // Starts at 1 to skip the program's name.
    for (size_t i = 1; i < count; ++i) {
        const char* word = argv[i];
        if (word[0] == '/') {
            if (parse_option(argv, i, count, request, i) != 0) {
                return 2;
            }
            continue;
        }
        warn_if_backslash_flag(word);
        int32_t command = find_command(rows, word);
        if (command == CMD_NONE) {
            // An unknown word is passed over without a message, because it may be the port word of
            // the keyword that follows.
            continue;
        }
        request.command = command;
        // Steps back one word so that the port becomes args[0]. For "prog COM3 ZEQGET 00010300 4"
        // the keyword is at i = 2 and count is 5, so the reader gets 4 words starting at "COM3".
        // With the keyword at i = 1, args[0] is the program's name. Indexing by command needs the
        // rows in identifier order.
        return rows[static_cast<size_t>(command)].read_arguments(count - (i - 1), argv + (i - 1), request);
    }
    return 2;
}
