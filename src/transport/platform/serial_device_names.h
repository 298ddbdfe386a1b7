// The names the host gives one serial device, for a run's record: the device
// itself (the path a link resolves to), the serial number of the USB device
// it belongs to (sysfs) and the stable name under <dev>/serial/by-id whose
// link leads to it. Read only when asked; sends nothing to the device.
#pragma once

#include <cstddef>

#include "transport/platform/serial_ports.h"

struct serial_device_names {
    char device[SERIAL_TEXT_SIZE];      // the resolved path; the path itself when it does not resolve
    char usb_serial[SERIAL_TEXT_SIZE];  // empty: not a USB device, or it has no serial
    char by_id[SERIAL_TEXT_SIZE];       // <dev_root>/serial/by-id/<name>; empty: none leads to it
};

// The names of the serial device at `path` under roots (its sysfs and /dev).
// With several by-id links to the device, the first in name order.
void read_serial_device_names(const serial_roots& roots, const char* path, serial_device_names& names);
