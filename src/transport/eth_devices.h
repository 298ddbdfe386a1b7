// The host's usable Ethernet capture devices as device list entries.
#pragma once

#include <cstddef>

#include "transport/device_list.h"

// Appends one entry per usable capture device, e0 first, numbered as the
// Ethernet attach numbers them: port "e<N>", the capture device's name, its
// description or "N/A". More than 64 devices print "Count of available
// Ethernet devices exceeds the output buffer size (%zu) \n" and list the
// first 64. 2 after "Failed to load libpcap\n" or "Failed to run
// 'pcap_findalldevs': %s\n", else 0.
[[nodiscard]] int ex_eth_get_devices(device_list& list, size_t& count);

// The same for automatic detection with a port argument: when
// `port_argument` (may be null) has a hyphen, the text after its first hyphen
// is appended to every port name ("ea-0212345678AB" lists e0-0212345678AB, ...).
[[nodiscard]] int ex_eth_get_devices_for(const char* port_argument, device_list& list, size_t& count);

// The listing under another sysfs root (tests).
[[nodiscard]] int eth_get_devices_under(const char* sysfs_root, const char* port_argument, device_list& list,
                                        size_t& count);
