// What a command is to the program: one row of the command table (the table
// itself is the application's, app/command_rows.h).
#pragma once

#include <cstddef>
#include <span>

#include "front_end/parsed_request.h"

constexpr size_t COMMAND_COUNT = CMD_NONE;

// Reads the words of a command line into the request (front_end/argument_parser.h).
using argument_reader = int (*)(size_t n, const char* const* args, parsed_request& request);
// Runs the parsed request; returns the exit status.
using command_handler = int (*)(const parsed_request& request);

struct command_row {
    command_id id;
    const char* keyword;             // matched ignoring letter case, whole word
    argument_reader read_arguments;  // mandatory
    command_handler run;             // mandatory
    // Its block of the usage text (front_end/usage_text.h), ending in the
    // blank line after it; mandatory.
    const char* usage;
};

using command_rows = std::span<const command_row>;

// True when row i of `rows` has id i and every command has its row.
[[nodiscard]] constexpr bool rows_follow_ids(command_rows rows) {
    if (rows.size() != COMMAND_COUNT) {
        return false;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id != static_cast<int32_t>(i) || rows[i].keyword == nullptr || rows[i].read_arguments == nullptr ||
            rows[i].run == nullptr || rows[i].usage == nullptr) {
            return false;
        }
    }
    return true;
}

// The identifier of the row whose keyword equals `word` ignoring letter case
// (whole word, no abbreviations), or CMD_NONE.
[[nodiscard]] int32_t find_command(command_rows rows, const char* word);
