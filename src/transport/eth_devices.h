// The host's usable Ethernet capture devices as device list entries.
#pragma once

#include "common/console.h"

#include <cstddef>
#include <cstdint>

#include "transport/device_list.h"

// Appends one entry per usable capture device, e0 first, numbered as the
// Ethernet attach numbers them: port "e<N>" (automatic detection appends a
// destination MAC itself, see append_port_suffix), the capture device's name, its
// description or "N/A". More than 64 devices print "Count of available
// Ethernet devices exceeds the output buffer size (%zu) \n" and list the
// first 64. 2 after "Failed to load libpcap\n" or "Failed to run
// 'pcap_findalldevs': %s\n", else 0.
[[nodiscard]] int ex_eth_get_devices(const console_out& out, device_list& list, size_t& count);

// The hardware address of a capture device, by its name: true with `mac`
// when the kernel gives 6 bytes for it.
[[nodiscard]] bool eth_device_mac(const char* device_name, uint8_t (&mac)[6]);

// The listing under another sysfs root (tests).
[[nodiscard]] int eth_get_devices_under(const console_out& out, const char* sysfs_root, device_list& list, size_t& count);
