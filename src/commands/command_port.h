// The ports of one command run: opened from the port word, set up with the
// run's options (debug, dry run, RIF log file, interrupt pin) and closed when
// the holder goes out of scope. command_port holds the current transport of
// a run, command_slot one of several explicitly addressed ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "front_end/parsed_request.h"
#include "protocol/zeq_types.h"
#include "report/run_record.h"
#include "transport/device_index.h"
#include "commands/tool_ports.h"

// The transport type of the medium a port word names, or -1.
[[nodiscard]] int32_t transport_of_port_word(const char* port_name);

// The transport options of a run as its command line gave them.
[[nodiscard]] transport_options command_transport_options(const parsed_request& request);

// Holds the current transport of a command. open() opens it (init_transport
// with the run's /bitrate), set_up() applies the options and attaches the RIF
// log file, close() closes everything and returns the close's status. A port
// still open when the holder leaves scope is closed then, the status ignored.
struct command_port {
    FILE* rif_log_file = nullptr;  // the attached RIF log file, or null; owned by the table
    bool opened = false;
    // Where a run that keeps a record has open() and set_up() record the
    // port and a failure to open it: null for the run's own port and error,
    // else one entry of the record (a port of automatic detection).
    record_port_entry* record_entry = nullptr;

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
    // The port opened, found once at open; a port that is not open (every
    // request on it fails as an exchange error) before that.
    [[nodiscard]] port_object& port() const { return opened_port != nullptr ? *opened_port : closed_port(); }

private:
    port_object* opened_port = nullptr;  // the run's current port while opened
};

// Holds one of several ports a command keeps open at the same time, each
// addressed by its own device index (bit 31 set) and never the current
// transport (MULTIPORT-ZEQGET). open() creates the port's own RIF log file
// "<rif-log-file>-<port>", sets the run's flags, refuses an interrupt pin
// (unless a dry run), opens the slot and attaches the file; close() detaches
// and closes the file and closes and frees the slot. What is still held when
// the holder leaves scope is closed then, the status ignored.
struct command_slot {
    uint32_t devIdx = DEVIDX_NONE;  // bit 31 set once the port word is read
    bool opened = false;            // open_transport succeeded for it
    FILE* log_file = nullptr;       // its own RIF log file, or null; owned by the holder
    // The record entry open() records the port and a failure to open it in;
    // null: none.
    record_port_entry* record_entry = nullptr;

    command_slot() = default;
    command_slot(const command_slot&) = delete;
    command_slot& operator=(const command_slot&) = delete;
    ~command_slot();

    // 0, or 2 after the message ("Cannot parse port name '%s'\n" for an
    // automatic-detection word, which names no single port). Whatever was made
    // before a failure stays held for close(). The per-port file is made only
    // when options.rif_log_file is set and "<path>-<port>" fits in 260 bytes;
    // a file that cannot be created leaves the port without one.
    [[nodiscard]] int open(const port_arg& port, const transport_options& options);
    // 0, or 2 when an opened port is gone or does not close.
    [[nodiscard]] int close();

private:
    // open() but for its record.
    [[nodiscard]] int open_slot(const port_arg& port, const transport_options& options);
};

// Closes slots[0..count) in that order: 0, or 2 when any close failed.
[[nodiscard]] int close_command_slots(command_slot* slots, size_t count);
