// Which capture devices can carry ZEQ frames, and their numbering: e<N> is the
// N-th usable device, counting from 0 in the order of the capture library's
// device list, for the attach and for the port listing alike.
#pragma once

#include <cstdint>

#include <pcap/pcap.h>

#include "transport/platform/netif.h"

// A usable device is flagged neither loopback nor wireless by the capture
// library, and the kernel knows it as a wired Ethernet-type interface: it
// exists, has hardware type 1, a 6-byte address and no wireless entry. This
// leaves out the library's pseudo-devices (any, nflog, dbus-*, usbmon*, ...).
[[nodiscard]] bool eth_device_usable(uint32_t pcap_flags, const netif_info& info);

// The first usable device from `from` on (itself included), or null; `info`
// receives what sysfs under `sysfs_root` says of it.
[[nodiscard]] const pcap_if_t* eth_next_usable(const pcap_if_t* from, const char* sysfs_root, netif_info& info);

// The usable device numbered `number`, or null.
[[nodiscard]] const pcap_if_t* eth_usable_device(const pcap_if_t* list, uint32_t number, const char* sysfs_root,
                                                 netif_info& info);
