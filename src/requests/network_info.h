// The network of units behind a chip as discovery finds it: one fixed record
// of up to 8 units, each with up to 4 chips of 4 ports and 16 TGroups.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/zeq_types.h"
#include "protocol/fw_identity.h"

// Leaves of the topology and the sizes asked of them.
constexpr uint32_t TOPOLOGY_MANAGER_MAC_LEAF = 0x00040104;
constexpr uint32_t TOPOLOGY_UNIT_LIST_LEAF = 0x00040105;
constexpr uint32_t TOPOLOGY_UNIT_DESCRIPTION_LEAF = 0x00040005;
constexpr uint32_t TOPOLOGY_MAC_SIZE = 6;
constexpr uint32_t TOPOLOGY_LIST_SIZE = 500;
constexpr uint32_t TOPOLOGY_DESCRIPTION_SIZE = 500;

constexpr size_t NETWORK_MAX_UNITS = 8;
constexpr size_t UNIT_MAX_CHIPS = 4;
constexpr size_t CHIP_MAX_PORTS = 4;
constexpr size_t CHIP_MAX_TGROUPS = 16;

enum unit_type : int32_t {
    UNIT_TYPE_None = 0,
    UNIT_TYPE_EndNodeDeviceBreska = 1,
    UNIT_TYPE_EndNodeDevice = 2,
    UNIT_TYPE_DaisyChainDevice = 3,
    UNIT_TYPE_SimpleDaisyChainDevice = 4,  // never produced by discovery
    UNIT_TYPE_TSwitchDevice = 5,
};
constexpr int32_t UNIT_TYPE_COUNT = 6;

enum link_type : int32_t {
    LINK_TYPE_HDBT = 0,
    LINK_TYPE_HDI = 1,
};
constexpr int32_t LINK_TYPE_COUNT = 2;

struct port_info {
    uint8_t phys_count;  // 1 as discovered
    uint16_t port_id;
    int32_t link_type;  // LINK_TYPE_HDBT as discovered
};

struct tgroup_info {
    uint16_t unique_id;
    uint32_t tadaptor_bitmap;
    uint16_t port_id;  // the upper 10 bits of unique_id
};

struct chip_info {
    dest_address address;  // the unit's MAC and TPG, the chip's own subsystem id
    port_info ports[CHIP_MAX_PORTS];
    uint64_t ports_count;
    tgroup_info tgroups[CHIP_MAX_TGROUPS];
    uint64_t tgroups_count;
};

struct unit_info {
    dest_address address;  // from the unit list
    int32_t type;          // unit_type
    fw_identity fw_info;
    uint16_t chips_count;  // at most UNIT_MAX_CHIPS
    chip_info chips[UNIT_MAX_CHIPS];
};

struct network_info {
    dest_address manager;
    uint64_t units_count;  // at most NETWORK_MAX_UNITS
    unit_info units[NETWORK_MAX_UNITS];
};
