/*
 * Keeps the fixed set of transport slots, the index of the current transport, and what one
 * command's set-up leaves for its tear-down. Opening claims a free slot, parses the port name and
 * lets the medium attach; closing goes through the slot's ops and then frees it. init_transport,
 * apply_transport_options and deinit_transport form the usual sequence for the current transport.
 * The RIF log file is closed by each tear-down unless hold_rif_log_file keeps it until
 * release_rif_log_file.
 */
#include "transport/transport_table.h"

#include <cerrno>
#include <cstring>

#include "transport/rif_log_records.h"
#include "common/console.h"
#include "common/clock.h"
#include "transport/transport_media.h"

namespace {

constinit transport_slots g_slots{};
constinit transport_table g_table{.current_devIdx = DEVIDX_NONE, .slots = g_slots};

struct transport_flags {
    bool debug;
    bool dry_run;
    bool open_diagnostics;
};
transport_flags g_flags{};

// What the command set-up hands to the tear-down.
struct command_setup {
    // Owned here; a slot's log_context only borrows the pointer, so hooks must be detached before
    // the file is closed.
    FILE* rif_log_file;
    bool interrupt_pin_given;
    bool log_file_held;     // one log file for every transport of the run
    bool log_file_created;  // while held: the file was created (or its creation failed)
    bool log_file_failed;   // the last set-up was asked for a RIF log file and could not create it
};
command_setup g_setup{};

const char* const INTERRUPT_DEFAULT_ONLY =
    "Interrupt is supported only for default transport initialized with init_transport()\n";

void free_slot(transport_slot& slot) {
    // devIdx keeps its old value; the searches in this file test in_use first, so a freed slot is
    // not matched by it.
    slot.in_use = 0;
    slot.is_open = 0;
    slot.lock.reset();
}

// The current transport, when it is in use and carries the current index.
bool is_current(const transport_slot* slot) {
    // The index is compared because get_transport(0) falls back to the first slot in use when no
    // current index is set.
    return slot != nullptr && slot->in_use != 0 && slot->devIdx == g_table.current_devIdx;
}

}  // namespace

transport_table& transports() {
    return g_table;
}

bool transport_debug() {
    return g_flags.debug;
}

bool transport_dry_run() {
    return g_flags.dry_run;
}

bool open_diagnostics() {
    return g_flags.open_diagnostics;
}

void set_open_diagnostics(bool on) {
    g_flags.open_diagnostics = on;
}

void set_transport_flags(bool debug, bool dry_run) {
    g_flags.debug = debug;
    g_flags.dry_run = dry_run;
}

int init_transport(const char* port_name, uint32_t bitrate) {
    if (g_table.current_devIdx != DEVIDX_NONE) {
        return 2;
    }
    port_name_fields fields{};
    if (parse_port_name(port_name, fields) != 0) {
        return 2;
    }
    g_table.current_devIdx = port_name_devidx(fields);
    if (open_transport(port_name, bitrate, g_table.current_devIdx) != 0) {
        // Undone on failure, otherwise the check at the top would refuse the next attempt.
        g_table.current_devIdx = DEVIDX_NONE;
        return 2;
    }
    return 0;
}

int open_transport(const char* port_name, uint32_t bitrate, uint32_t devIdx) {
    if (ex_get_tick_count() == 0) {
        console_printf("Error: ex_get_tick_count() appears to be implemented incorrectly (returned 0 ms)\n");
        return 2;
    }
    // A zero timestamp is only reported and the open goes on, unlike the zero tick count above.
    if (ex_get_timestamp_us() == 0) {
        console_printf("Error: ex_get_timestamp_us() appears to be implemented incorrectly (returned 0 us)\n");
    }
    transport_slot* slot = nullptr;
    for (transport_slot& candidate : g_table.slots) {
        if (candidate.in_use == 0) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr) {
        console_printf("No more transport slots available\n");
        return 2;
    }
    // Runs after the search for a free slot, so with a full table even a duplicate index gets the
    // message about slots.
    for (const transport_slot& other : g_table.slots) {
        if (other.in_use != 0 && other.devIdx == devIdx) {
            console_printf("Cannot allocate transport devIdx 0x%08x because it is already allocated\n", devIdx);
            return 2;
        }
    }

    slot->in_use = 1;
    slot->devIdx = devIdx;
    slot->is_open = 0;
    // free_slot leaves the previous medium's ops in place. Null here means there is nothing to
    // close until attach sets them.
    slot->ops = nullptr;
    slot->lock.emplace();
    slot->timeout_ms = TRANSPORT_DEFAULT_TIMEOUT_MS;
    slot->rif.log_hook = nullptr;
    slot->rif.log_context = nullptr;

    port_name_fields fields{};
    if (parse_port_name(port_name, fields) != 0) {
        free_slot(*slot);
        return 2;
    }
    // Stays 2 when the transport type has no medium, so that case frees the slot as a failed
    // attach does.
    int status = 2;
    if (const transport_medium* medium = medium_of_type(fields.transport); medium != nullptr) {
        status = medium->attach(*slot, fields, bitrate);
    }
    if (status != 0) {
        // A slot whose medium did not open is given back, so that trying many
        // dead ports in turn never runs out of slots.
        free_slot(*slot);
    }
    return status;
}

transport_slot* get_transport(uint32_t devIdx) {
    if (devIdx == DEVIDX_NONE) {
        return nullptr;
    }
    // An index without the DEVIDX_EXPLICIT bit, such as 0, selects the current transport, or the
    // first slot in use when there is none. An explicit index is compared whole, with that bit
    // still set.
    uint32_t key = (devIdx & DEVIDX_EXPLICIT) != 0 ? devIdx : g_table.current_devIdx;
    for (transport_slot& slot : g_table.slots) {
        if (slot.in_use != 0 && (key == DEVIDX_NONE || slot.devIdx == key)) {
            return &slot;
        }
    }
    return nullptr;
}

FILE* open_rif_log_file(const char* path) {
    FILE* file = fopen(path, "wb");
    if (file == nullptr) {
        // Saved first, because printing may change errno.
        int error = errno;
        console_printf("Failed to open file '%s' for write. Errno %d '%s'\r\n", path, error, strerror(error));
        return nullptr;
    }
    // Unbuffered: each record is one write, and a write that fails says so at once.
    (void)setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

void attach_rif_log_file(transport_slot* slot, FILE* file) {
    if (slot != nullptr) {
        slot->rif.log_hook = log_file_writer;
        slot->rif.log_context = file;
    }
}

int apply_transport_options(const transport_options& options, FILE*& log_file) {
    log_file = nullptr;
    g_setup.log_file_failed = false;
    const char* path = options.rif_log_file;
    // A held file is opened once per run: opening it again with "wb" would erase the records
    // already written. If that first attempt failed, later set-ups report the failure without
    // trying again.
    if (path != nullptr && g_setup.log_file_held && g_setup.log_file_created) {
        if (g_setup.rif_log_file != nullptr) {
            attach_rif_log_file(get_transport(0), g_setup.rif_log_file);
        }
        g_setup.log_file_failed = g_setup.rif_log_file == nullptr;
    } else if (path != nullptr) {
        // Set before the attempt, so that a failure is remembered as well.
        g_setup.log_file_created = true;
        FILE* file = open_rif_log_file(path);
        if (file == nullptr) {
            g_setup.log_file_failed = true;
        } else {
            // The earlier file is closed only once the new one is open; a failed open leaves it in
            // place.
            if (g_setup.rif_log_file != nullptr) {
                fclose(g_setup.rif_log_file);
            }
            g_setup.rif_log_file = file;
            attach_rif_log_file(get_transport(0), file);
        }
    }
    // Also hands back a file kept from an earlier set-up when this call names no path.
    log_file = g_setup.rif_log_file;

    set_transport_flags(options.debug, options.dry_run);

    g_setup.interrupt_pin_given = options.interrupt_pin != -1;
    if (!g_setup.interrupt_pin_given) {
        return 0;
    }
    if (is_current(get_transport(0))) {
        console_printf("Interrupts aren't supported on current platform...\n");
    } else {
        console_printf("%s", INTERRUPT_DEFAULT_ONLY);
    }
    // A requested interrupt pin fails the set-up except in a dry run. The flags and log file are
    // already applied by then, so tear-down is still needed.
    return options.dry_run ? 0 : 2;
}

bool rif_log_file_failed() {
    return g_setup.log_file_failed;
}

int deinit_transport() {
    transport_slot* slot = get_transport(0);
    if (slot != nullptr) {
        // Detached before the file is closed, so no later record is written to a closed stream.
        slot->rif.log_hook = nullptr;
        slot->rif.log_context = nullptr;
    }
    if (g_setup.rif_log_file != nullptr && !g_setup.log_file_held) {
        fclose(g_setup.rif_log_file);
        g_setup.rif_log_file = nullptr;
    }
    if (g_setup.interrupt_pin_given && !is_current(slot)) {
        console_printf("%s", INTERRUPT_DEFAULT_ONLY);
        console_printf("Error while closing interrupts for I2C");
    }
    g_setup.interrupt_pin_given = false;

    int status = 2;
    if (slot != nullptr) {
        status = slot->ops != nullptr && slot->ops->close != nullptr ? slot->ops->close(*slot) : 0;
        // close may already have freed the slot, hence the in_use test. After a failed close the
        // slot stays taken.
        if (status == 0 && slot->in_use != 0) {
            free_slot(*slot);
        }
    }
    // Cleared even when closing failed, so the next init_transport is not refused.
    g_table.current_devIdx = DEVIDX_NONE;
    return status;
}

void hold_rif_log_file() {
    g_setup.log_file_held = true;
    // Makes the first set-up of the run that names a path create the file anew.
    g_setup.log_file_created = false;
}

void release_rif_log_file() {
    if (g_setup.rif_log_file != nullptr) {
        // Call this after the transports are torn down: a hook still attached would keep a pointer
        // to the closed file.
        fclose(g_setup.rif_log_file);
        g_setup.rif_log_file = nullptr;
    }
    g_setup.log_file_held = false;
    g_setup.log_file_created = false;
}

int release_transport(transport_slot& slot) {
    // Releasing a free slot succeeds and does nothing. Unlike deinit_transport, this leaves the
    // current index, the log hook and the log file alone.
    if (slot.in_use == 0) {
        return 0;
    }
    int status = slot.ops != nullptr && slot.ops->close != nullptr ? slot.ops->close(slot) : 0;
    if (status == 0) {
        free_slot(slot);
    }
    return status;
}
