/*
 * Walks the capture library's device list and joins its flags with the sysfs facts of each
 * interface, so that numbers count usable devices only. The returned pointers lie inside the
 * caller's list and end with it.
 */
#include "transport/eth_usable_devices.h"

bool eth_device_usable(uint32_t pcap_flags, const netif_info& info) {
    if ((pcap_flags & (PCAP_IF_LOOPBACK | PCAP_IF_WIRELESS)) != 0) {
        return false;
    }
    return info.present && !info.wireless && info.type == NETIF_TYPE_ETHER && info.address_length == 6;
}

const pcap_if_t* eth_next_usable(const pcap_if_t* from, const char* sysfs_root, netif_info& info) {
    for (const pcap_if_t* device = from; device != nullptr; device = device->next) {
        if (device->name == nullptr) {
            continue;
        }
        // Flags first: the library's loopback and wireless devices need no look in sysfs.
        if ((device->flags & (PCAP_IF_LOOPBACK | PCAP_IF_WIRELESS)) != 0) {
            continue;
        }
        if (netif_read(sysfs_root, device->name, info) && eth_device_usable(device->flags, info)) {
            return device;
        }
    }
    // Clears what a rejected device may have left in info.
    info = netif_info{};
    return nullptr;
}

const pcap_if_t* eth_usable_device(const pcap_if_t* list, uint32_t number, const char* sysfs_root,
                                   netif_info& info) {
    const pcap_if_t* device = eth_next_usable(list, sysfs_root, info);
    // For number 2 the call above finds e0 and two steps reach e2; a shorter list ends in null.
    for (uint32_t n = 0; device != nullptr && n < number; ++n) {
        device = eth_next_usable(device->next, sysfs_root, info);
    }
    return device;
}
