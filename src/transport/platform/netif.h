// What the kernel says about a network interface, read from sysfs
// (/sys/class/net/<name>/...): its hardware type, its address and whether it
// is a wireless device.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* NETIF_SYSFS_ROOT = "/sys/class/net";
constexpr const char* NETIF_SYSFS = "/sys";  // the sysfs NETIF_SYSFS_ROOT is part of
constexpr uint32_t NETIF_TYPE_ETHER = 1;  // ARPHRD_ETHER

struct netif_info {
    bool present;       // the interface has a directory under the root
    uint32_t type;      // hardware type (ARPHRD_*), 0 when unreadable
    bool wireless;      // a "wireless" or "phy80211" entry exists
    size_t address_length;  // bytes of the hardware address, 0 when unreadable
    uint8_t mac[6];     // the address when it has 6 bytes
};

// Reads the entries of interface `name` under `root` (normally
// NETIF_SYSFS_ROOT). A name that is empty, "." or "..", holds a '/' or is
// longer than an interface name can be is never looked up: info.present is
// false. Returns info.present.
[[nodiscard]] bool netif_read(const char* root, const char* name, netif_info& info);

// The serial number of the USB device interface `name` belongs to (a USB
// network adapter), read under sysfs_root (normally NETIF_SYSFS) into serial
// (size bytes); empty for an interface that is not on USB or a name that is
// never looked up (as for netif_read).
void netif_usb_serial(const char* sysfs_root, const char* name, char* serial, size_t size);
