/*
 * Lists the host's usable capture devices and reads a device's hardware address from sysfs. The
 * listing loads the capture library, takes the host lock, walks the library's device list through
 * eth_next_usable and copies each hit into the caller's array. Both paths read the kernel's view
 * through netif_info, the listing under a root its caller may choose.
 */
#include "transport/eth_devices.h"

#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "transport/eth_usable_devices.h"
#include "transport/host_record.h"
#include "transport/platform/pcap_library.h"

int eth_get_devices_under(const console_out& out, const char* sysfs_root, device_list& list, size_t& count) {
    count = 0;
    const pcap_functions* pcap = pcap_library(out);
    if (pcap == nullptr) {
        return 2;
    }
    char error[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* devices = nullptr;
    // The capture library's device list is looked up by one thread at a time.
    const host_scope held;
    if (pcap->findalldevs(&devices, error) == -1) {
        out_printf(out, "Failed to run 'pcap_findalldevs': %s\n", error);
        return 2;
    }
    netif_info info{};
    size_t number = 0;
    // Unusable devices are skipped without using up a number: if only the second and fourth
    // devices are usable, they become e0 and e1.
    for (const pcap_if_t* device = eth_next_usable(devices, sysfs_root, info); device != nullptr;
         device = eth_next_usable(device->next, sysfs_root, info), ++number) {
        // Reached only when another usable device exists, so exactly 64 print nothing. The break
        // still frees the library's list and returns 0.
        if (count >= DEVICE_LIST_CAPACITY) {
            out_printf(out, "Count of available Ethernet devices exceeds the output buffer size (%zu) \n",
                           DEVICE_LIST_CAPACITY);
            break;
        }
        device_list_entry& entry = list[count];
        snprintf(entry.port, sizeof entry.port, "e%zu", number);
        snprintf(entry.name, sizeof entry.name, "%s", device->name);
        snprintf(entry.description, sizeof entry.description, "%s",
                 device->description != nullptr ? device->description : "N/A");
        ++count;
    }
    // The entries hold copies of the names and descriptions, so the library's list can go.
    pcap->freealldevs(devices);
    return 0;
}

int ex_eth_get_devices(const console_out& out, device_list& list, size_t& count) {
    return eth_get_devices_under(out, NETIF_SYSFS_ROOT, list, count);
}

bool eth_device_mac(const char* device_name, uint8_t (&mac)[6]) {
    netif_info info{};
    if (!netif_read(NETIF_SYSFS_ROOT, device_name, info) || info.address_length != sizeof mac) {
        return false;
    }
    memcpy(mac, info.mac, sizeof mac);
    return true;
}
