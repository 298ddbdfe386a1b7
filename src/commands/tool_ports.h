// The ports of one kestrum run: up to four open at once, found by device
// index. The run's current port is the one the command line names; a
// command that addresses several ports (MULTIPORT-ZEQGET) opens each under
// its own explicit index (bit 31 set). The run's flags (/debug, /nosend,
// the open diagnostics) apply to every port of the run, and its text goes to
// stdout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <atomic>

#include "transport/device_index.h"
#include "transport/transport_table.h"

// ---- The run's flags --------------------------------------------------------

[[nodiscard]] bool transport_debug();    // /debug
[[nodiscard]] bool transport_dry_run();  // /nosend: nothing is written to a device
void set_transport_flags(bool debug, bool dry_run);

// /debug as known before the first port opens: a port, adapter or interface
// that fails to open then says why on a line of its own. Set by the entry.
[[nodiscard]] bool open_diagnostics();
void set_open_diagnostics(bool on);

// /timeout (0: the default 500 ms): the exchange time-out of every port the
// run opens from here on. Set by the entry.
void set_exchange_timeout(uint32_t timeout_ms);

// The flags every port of the run carries.
[[nodiscard]] port_flags run_port_flags();

// The flag that asks every port the run opens from here on to stop (see
// port_object::stop); null: nothing stops them.
void set_run_stop(const std::atomic<bool>* stop);

// ---- The run's ports --------------------------------------------------------

// Opens the current port of the run from the port word and /bitrate (0: the
// medium's default). Fails silently with 2 while a current port exists; on
// any failure no port is current.
[[nodiscard]] int init_transport(const char* port_name, uint32_t bitrate);

// Takes a free port of the run for devIdx and opens its medium. A port whose
// medium does not open is freed again. 0 or 2 after printing ("No more
// transport slots available", "Cannot allocate transport devIdx 0x%08x
// because it is already allocated").
[[nodiscard]] int open_transport(const char* port_name, uint32_t bitrate, uint32_t devIdx);

// open_transport of a port word already read (parse_port_name).
[[nodiscard]] int open_read_port(const port_name_fields& fields, uint32_t bitrate, uint32_t devIdx);

// The port for a device index, or null. Bit 31 clear stands for the current
// port (the first port in use when there is none); bit 31 set is the key.
[[nodiscard]] port_object* get_transport(uint32_t devIdx);

// What a command asks of its port beyond the port itself.
struct transport_options {
    bool debug;                // /debug
    bool dry_run;              // /nosend
    const char* rif_log_file;  // the file RIF log records go to; null for none
    int32_t interrupt_pin;     // -1: not given
};

// Command set-up after init_transport: creates the RIF log file and attaches
// it to the current port, sets the debug and dry-run flags, refuses an
// interrupt pin. log_file receives the open log file or null; it stays owned
// by the run and is closed by deinit_transport.
[[nodiscard]] int apply_transport_options(const transport_options& options, FILE*& log_file);

// True when the last apply_transport_options was asked for a RIF log file and
// could not create it (its message printed). The capture commands, whose file
// is the job, end on it; the other commands go on without the file.
[[nodiscard]] bool rif_log_file_failed();

// Automatic detection runs one command set-up and tear-down per port in one
// run. While the RIF log file is held, only the first apply_transport_options
// of the run creates it (truncating); the later ones attach the same open file
// to their port, and deinit_transport detaches it without closing it, so the
// file receives the records of every port in turn. The release closes it.
void hold_rif_log_file();
void release_rif_log_file();

// End of a command: detaches and closes the RIF log file, closes the current
// port and frees it, clears the current device index. 2 when there was no
// port or its close failed.
[[nodiscard]] int deinit_transport();

// Closes a port of the run (if open) and frees it. 0, or the close's 2.
[[nodiscard]] int release_transport(port_object& port);

// RIF log records that the run's ports could not save so far. A run compares
// it before and after its command and fails when it grew.
[[nodiscard]] uint32_t log_file_failures();

// The port for a device index as get_transport finds it, or a port that is
// not open (every request on it fails as an exchange error) when there is none.
[[nodiscard]] port_object& port_for(uint32_t devIdx);

// A port that is not open: every request on it fails as an exchange error.
[[nodiscard]] port_object& closed_port();

// Closes and frees every port of the run, whatever their state, and clears
// the current one: a fresh run's ports (for tests that run many in one
// process).
void reset_run_ports();

// The run's ports, TRANSPORT_SLOT_COUNT of them, and the current device index
// (DEVIDX_NONE when none is current).
[[nodiscard]] port_object* run_ports();
[[nodiscard]] uint32_t current_run_devidx();
