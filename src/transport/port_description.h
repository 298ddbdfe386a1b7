// What the host knows of the device a port opened, for a run's record: the
// device itself (a serial device's path, a remote port's URL, an Ethernet
// interface, an I2C adapter) and, where the host knows them, the USB serial
// number and the stable /dev/serial/by-id name. An empty text: not known.
#pragma once

#include <cstddef>

struct port_object;

constexpr size_t PORT_DESCRIPTION_TEXT_SIZE = 256;

struct port_description {
    char device[PORT_DESCRIPTION_TEXT_SIZE];
    char usb_serial[PORT_DESCRIPTION_TEXT_SIZE];
    char by_id[PORT_DESCRIPTION_TEXT_SIZE];
};

// Fills description for an open port through its medium's row (cleared
// first; a port without a medium, or a medium that knows nothing, leaves it
// empty). Reads sysfs and /dev/serial/by-id; sends nothing to the device.
void describe_port(const port_object& port, port_description& description);
