// The port of one command run: opened from the port word, set up with the
// run's options (debug, dry run, RIF log file, interrupt pin) and closed when
// the holder goes out of scope.
#pragma once

#include <cstdio>

#include "front_end/parsed_request.h"
#include "transport/transport_table.h"

// The transport options of a run as its command line gave them.
[[nodiscard]] transport_options command_transport_options(const parsed_request& request);

// Holds the current transport of a command. open() opens it (init_transport
// with the run's /bitrate), set_up() applies the options and attaches the RIF
// log file, close() closes everything and returns the close's status. A port
// still open when the holder leaves scope is closed then, the status ignored.
struct command_port {
    FILE* rif_log_file = nullptr;  // the attached RIF log file, or null; owned by the table
    bool opened = false;

    command_port() = default;
    command_port(const command_port&) = delete;
    command_port& operator=(const command_port&) = delete;
    ~command_port();

    // 0, or 2 after the transport's message (nothing is open then).
    [[nodiscard]] int open(const char* port_name, const parsed_request& request);
    // apply_transport_options on the open port: 0 or 2.
    [[nodiscard]] int set_up(const transport_options& options);
    // set_up() for a capture, whose file is the job: 2 as well when the RIF log
    // file asked for could not be created.
    [[nodiscard]] int set_up_capture(const transport_options& options);
    // open() and set_up() with the run's own options.
    [[nodiscard]] int open_and_set_up(const char* port_name, const parsed_request& request);
    // deinit_transport: 0, or 2 when there was no transport or its close failed.
    [[nodiscard]] int close();
};
