// The Ethernet front's part of a scenario: the simulator's MAC, its beacons
// and the faults that only exist on Ethernet.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrum_sim {

// What a fault does to the Ethernet frame of a reply.
enum class eth_fault_kind {
    source,       // sent from `mac` (or from the host's own MAC)
    ethertype,    // sent with `ethertype`
    destination,  // sent to `mac` instead of the host
    pad,          // padded with 0x55 to `size` bytes in all
    short_frame,  // a frame of only `size` bytes goes instead
    truncate,     // the ZEQ frame cut to `size` bytes; its header still states the whole length
};

struct eth_fault_config {
    eth_fault_kind kind = eth_fault_kind::source;
    uint32_t request = 0;         // 0: any request; else only the n-th (from 1)
    uint32_t count = 0;           // 0: unlimited
    uint8_t mac[6] = {};          // source, destination
    bool mac_is_sender = false;   // source, destination: the MAC the request came from
    uint16_t ethertype = 0x0800;  // ethertype
    uint32_t size = 0;            // pad (1600), short_frame (14), truncate (20)
    bool and_reply = false;       // the genuine reply follows the faulty frame
};

struct eth_config {
    bool has_mac = false;  // frames go out from `mac`, not from the interface's address
    uint8_t mac[6] = {};
    uint32_t beacon_ms = 100;  // beacon period; 0: no beacons
    uint8_t beacon_dest[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<eth_fault_config> faults;
};

const char* eth_fault_name(eth_fault_kind kind);

}  // namespace kestrum_sim
