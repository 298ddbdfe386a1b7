#include "requests/topology_discovery.h"

#include <cstring>

#include "requests/unit_description.h"
#include "requests/fw_identity_read.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"

namespace {

enum : uint8_t { UNIT_LIST_FORMAT_SUBSYSTEM = 2, UNIT_LIST_FORMAT_TPG = 5 };
constexpr size_t UNIT_LIST_HEAD_SIZE = 3;
constexpr size_t UNIT_LIST_ENTRY_SIZE = 8;

// Reads the manager's MAC from the local chip.
int32_t read_manager(port_object& port, dest_address& manager) {
    uint8_t mac[TOPOLOGY_MAC_SIZE] = {};
    uint16_t length = 0;
    const int32_t result = leaf_get(port, default_dest_address(), TOPOLOGY_MANAGER_MAC_LEAF, TOPOLOGY_MAC_SIZE, mac,
                                    sizeof mac, length);
    if (result != ZEQ_RESULT_OK) {
        return result;
    }
    if (length != TOPOLOGY_MAC_SIZE) {
        return ZEQ_RESULT_PARSE_ERROR;
    }
    manager = dest_address{};
    std::memcpy(manager.mac, mac, sizeof mac);
    manager.subsystem_id = 0x0000;
    return ZEQ_RESULT_OK;
}

// A unit's address from its list entry: format 2 carries the subsystem id
// (TPG 0000), format 5 the TPG (subsystem id 0000).
dest_address unit_address(uint8_t format, const uint8_t* entry) {
    dest_address address{};
    std::memcpy(address.mac, entry, sizeof address.mac);
    if (format == UNIT_LIST_FORMAT_SUBSYSTEM) {
        address.subsystem_id = static_cast<uint16_t>((entry[6] << 8) | entry[7]);
    } else {
        address.tpg[0] = entry[6];
        address.tpg[1] = entry[7];
        address.subsystem_id = 0x0000;
    }
    return address;
}

// Reads the unit list from the manager into `network`. `too_many` is set,
// with result 0, when it lists more units than the record holds.
int32_t read_unit_list(port_object& port, network_info& network, bool& too_many) {
    too_many = false;
    uint8_t list[TOPOLOGY_LIST_SIZE] = {};
    uint16_t length = 0;
    const int32_t result =
        leaf_get(port, network.manager, TOPOLOGY_UNIT_LIST_LEAF, TOPOLOGY_LIST_SIZE, list, sizeof list, length);
    if (result != ZEQ_RESULT_OK) {
        return result;
    }
    if (length < UNIT_LIST_HEAD_SIZE) {
        return ZEQ_RESULT_PARSE_ERROR;
    }
    const uint8_t format = list[0];
    const size_t count = list[2];
    if ((format != UNIT_LIST_FORMAT_SUBSYSTEM && format != UNIT_LIST_FORMAT_TPG) ||
        UNIT_LIST_HEAD_SIZE + UNIT_LIST_ENTRY_SIZE * count > length) {
        return ZEQ_RESULT_PARSE_ERROR;
    }
    if (count > NETWORK_MAX_UNITS) {
        too_many = true;
        return ZEQ_RESULT_OK;
    }
    for (size_t i = 0; i < count; ++i) {
        network.units[i].address = unit_address(format, list + UNIT_LIST_HEAD_SIZE + UNIT_LIST_ENTRY_SIZE * i);
    }
    network.units_count = count;
    return ZEQ_RESULT_OK;
}

// Whether a unit of this identity describes itself through its description leaf.
bool describes_itself(const fw_identity& identity) {
    return (identity.family == ZEQ_CHIP_FAMILY_QN41 && identity.major >= 7) ||
           (identity.family == ZEQ_CHIP_FAMILY_QN63 && identity.major >= 1);
}

// Learns one unit whose address is set. 0 with `result_code` 0 on success;
// 2 with the failed request's code, or 0 for a unit that cannot be learnt.
int learn_unit(port_object& port, unit_info& unit, bool& end_node_seen, int32_t& result_code) {
    result_code = read_fw_identity_result(port, unit.address, unit.fw_info);
    if (result_code != ZEQ_RESULT_OK) {
        return 2;
    }
    if (unit.fw_info.family == ZEQ_CHIP_FAMILY_BRESKA) {
        unit.type = UNIT_TYPE_EndNodeDeviceBreska;
        unit.chips_count = 1;
        unit.chips[0] = chip_info{};
        unit.chips[0].address = unit.address;
        unit.chips[0].address.subsystem_id = 0x0000;
        end_node_seen = true;
        return 0;
    }
    if (!describes_itself(unit.fw_info)) {
        return 2;
    }
    result_code = read_unit_description(port, unit.address, unit);
    return result_code == ZEQ_RESULT_OK ? 0 : 2;
}

// Chips of a unit that the record holds.
size_t held_chips(const unit_info& unit) {
    return unit.chips_count < UNIT_MAX_CHIPS ? unit.chips_count : UNIT_MAX_CHIPS;
}

// Moves the TGroups of `from` on port `port_id` to the end of `to`'s; false
// when `to` would overflow (then nothing more moves).
bool move_port_tgroups(chip_info& from, uint16_t port_id, chip_info& to) {
    size_t kept = 0;
    const size_t count = from.tgroups_count < CHIP_MAX_TGROUPS ? from.tgroups_count : CHIP_MAX_TGROUPS;
    for (size_t k = 0; k < count; ++k) {
        const tgroup_info group = from.tgroups[k];
        if (group.port_id != port_id) {
            from.tgroups[kept++] = group;
            continue;
        }
        if (to.tgroups_count >= CHIP_MAX_TGROUPS) {
            // Keep what has not moved, so no TGroup is lost.
            for (size_t rest = k; rest < count; ++rest) {
                from.tgroups[kept++] = from.tgroups[rest];
            }
            from.tgroups_count = kept;
            return false;
        }
        to.tgroups[to.tgroups_count++] = group;
    }
    from.tgroups_count = kept;
    return true;
}

}  // namespace

int assign_end_node_tgroups(network_info& network) {
    const size_t units = network.units_count < NETWORK_MAX_UNITS ? network.units_count : NETWORK_MAX_UNITS;
    for (size_t i = 0; i < units; ++i) {
        unit_info& end_node = network.units[i];
        if (end_node.fw_info.family != ZEQ_CHIP_FAMILY_BRESKA || end_node.chips_count == 0) {
            continue;
        }
        const uint16_t port_id = static_cast<uint16_t>(((end_node.address.tpg[0] << 8) | end_node.address.tpg[1]) >> 6);
        chip_info& target = end_node.chips[0];
        target.ports[0] = port_info{.phys_count = 1, .port_id = port_id, .link_type = LINK_TYPE_HDBT};
        target.ports_count = 1;
        if (target.tgroups_count > CHIP_MAX_TGROUPS) {
            return 2;
        }
        for (size_t j = 0; j < units; ++j) {
            if (j == i) {
                continue;
            }
            unit_info& peer = network.units[j];
            for (size_t c = 0; c < held_chips(peer); ++c) {
                if (peer.chips[c].tgroups_count > CHIP_MAX_TGROUPS || !move_port_tgroups(peer.chips[c], port_id, target)) {
                    return 2;
                }
            }
        }
    }
    return 0;
}

int discover_topology(port_object& port, network_info& network, int32_t& result_code) {
    result_code = read_manager(port, network.manager);
    if (result_code != ZEQ_RESULT_OK) {
        return 2;
    }
    bool too_many = false;
    result_code = read_unit_list(port, network, too_many);
    if (result_code != ZEQ_RESULT_OK || too_many) {
        return 2;
    }
    bool end_node_seen = false;
    for (size_t i = 0; i < network.units_count; ++i) {
        if (learn_unit(port, network.units[i], end_node_seen, result_code) != 0) {
            return 2;
        }
    }
    if (end_node_seen && assign_end_node_tgroups(network) != 0) {
        return 2;
    }
    return 0;
}

bool has_mac_topology(int32_t family) {
    return family < ZEQ_CHIP_FAMILY_QP52 || family == ZEQ_CHIP_FAMILY_QN63;
}

discovery_result discover_network(port_object& port, network_info& network) {
    network = network_info{};
    discovery_result result{};
    result.result_code = read_fw_identity_result(port, default_dest_address(), result.local);
    if (result.result_code != ZEQ_RESULT_OK) {
        result.outcome = DISCOVERY_NO_LOCAL_IDENTITY;
        return result;
    }
    result.local_known = true;
    if (!has_mac_topology(result.local.family)) {
        result.outcome = DISCOVERY_NO_MAC_TOPOLOGY;
        return result;
    }
    if (discover_topology(port, network, result.result_code) != 0) {
        result.outcome = result.result_code != ZEQ_RESULT_OK ? DISCOVERY_REQUEST_FAILED : DISCOVERY_UNDESCRIBED;
        return result;
    }
    result.outcome = DISCOVERY_DONE;
    return result;
}
