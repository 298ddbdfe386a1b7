// Why a serial device did not open: the system's error text, or the other
// process that holds the device. For the /debug line after an open failure.
#pragma once

#include <cstddef>

// A process other than this one that holds a flock on the device at `path`
// (/proc/locks), else one that has it open (/proc/<pid>/fd). False when none
// is found. `name` gets the process's command name.
[[nodiscard]] bool find_serial_holder(const char* path, int& pid, char* name, size_t name_size);

// The device that `path` leads to (the link's target, resolved) in `device`,
// and the reason for an open that failed with `error`: "held by process %d
// (%s)" when the device is busy and its holder is found, else the system's
// text for `error`. Texts are cut to their sizes.
void explain_serial_open_failure(const char* path, int error, char* device, size_t device_size, char* reason,
                                 size_t reason_size);
