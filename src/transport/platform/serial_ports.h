// Which serial device a port number u<N> stands for on this host.
//   u0-u99:    /dev/ttyUSB*, then /dev/ttyACM*, then the other serial ports
//              that sysfs shows with a driver (serial-core ports of type 0,
//              which the 8250 driver reports for absent ports, left out);
//              each group in natural number order.
//   u100-u255: entries com<N> of the port directory /tmp/kestrum-<uid>/, which
//              is used only when it is a real directory owned by the user with
//              no access for group or others. An entry is a terminal device,
//              a link to one, or a link whose target is the URL of a port on
//              another host (rfc2217://HOST:PORT, socket://HOST:PORT).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t SERIAL_HOST_PORT_LIMIT = 100;  // u0-u99 are host devices
constexpr uint32_t SERIAL_PORT_NUMBER_MAX = 255;
constexpr size_t SERIAL_TEXT_SIZE = 256;

// Where the host's devices are looked up; tests point these at a fake tree.
struct serial_roots {
    const char* dev_root;    // "/dev"
    const char* sysfs_root;  // "/sys"
    const char* port_dir;    // null: /tmp/kestrum-<real uid>
};

// One serial port of the host.
struct serial_port_info {
    uint32_t number;                        // N of u<N>
    char name[SERIAL_TEXT_SIZE];            // kernel name (ttyUSB0) or entry name (com100)
    char path[SERIAL_TEXT_SIZE];            // what is opened: a device path, or a URL
    char description[SERIAL_TEXT_SIZE];     // device path with USB strings, or the link's target
};

// Called for each port in number order; return false to stop.
using serial_port_visitor = bool (*)(const serial_port_info& port, void* context);

// Lists the ports under roots, u0 first. Texts too long for their fields are
// cut, never overrun.
void list_serial_ports(const serial_roots& roots, serial_port_visitor visit, void* context);

// Finds port u<number>. False when there is no such device.
[[nodiscard]] bool find_serial_port(const serial_roots& roots, uint32_t number, serial_port_info& port);

// Why find_serial_port found no port u<number>: `path` gets what was looked
// at (the port directory entry, the port directory, or the port word for a
// host port) and `reason` what is wrong with it. Texts are cut to their sizes.
void explain_missing_serial_port(const serial_roots& roots, uint32_t number, char* path, size_t path_size,
                                 char* reason, size_t reason_size);

// The roots the program uses: the host's, unless a test replaced them.
[[nodiscard]] serial_roots current_serial_roots();
// Replaces the roots (tests); null members select the host's.
void set_serial_roots(const serial_roots& roots);
