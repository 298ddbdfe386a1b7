// The strings of the USB device that a device of sysfs belongs to: found by
// following a class entry's "device" link and walking up the device tree to
// the first directory with an idVendor file, never out of the sysfs root.
#pragma once

#include <cstddef>

// device_link names the link (for example <sysfs_root>/class/tty/ttyUSB0/device).
// product and serial (size bytes each) get the USB device's attributes
// without their line end; empty when there is no USB device above the link
// or it lacks the attribute. Texts are cut to size.
void read_usb_strings(const char* sysfs_root, const char* device_link, char* product, char* serial, size_t size);
