// The command table: one row per command, in command_id order.
#pragma once

#include "front_end/command_row.h"

extern const command_row COMMAND_ROWS[COMMAND_COUNT];
