// The usage text printed after the version banner when a command line does
// not parse: a head, each command's block from its row in command order, and
// the port words and options after them.
#pragma once

#include <cstddef>

#include "front_end/command_row.h"

// The start of an example line in a command's usage block: eight spaces and
// the program's name.
#define USAGE_EXAMPLE "        Kestrum "

// Room for the commands' blocks together; command_rows.cpp checks its rows
// against it, usage_text.cpp that head, blocks and tail fit one console line.
inline constexpr size_t USAGE_BLOCKS_CAPACITY = 12288;

// Total length of the rows' usage blocks.
[[nodiscard]] constexpr size_t usage_blocks_length(command_rows rows) {
    size_t length = 0;
    for (const command_row& row : rows) {
        for (const char* c = row.usage; *c != '\0'; ++c) {
            ++length;
        }
    }
    return length;
}

// Writes the whole usage text in one write.
void print_usage(command_rows rows);
