// kestrum_discover: DISCOVER-MAC on the session's slot, the network handed
// back as records and as the tree the command prints.
#include <cstddef>
#include <cstring>

#include "commands/network_info_print.h"
#include "commands/topology_discovery.h"
#include "common/console.h"
#include "front_end/dest_address.h"
#include "lib/session.h"
#include "protocol/result_codes.h"
#include "requests/fw_identity_read.h"

void library_identity(const fw_identity& decoded, kestrum_fw_identity& identity);

// The records of kestrum.h hold whatever the engine's network can hold.
static_assert(KESTRUM_MAX_UNITS >= NETWORK_MAX_UNITS && KESTRUM_MAX_CHIPS >= UNIT_MAX_CHIPS &&
              KESTRUM_MAX_PORTS >= CHIP_MAX_PORTS && KESTRUM_MAX_TGROUPS >= CHIP_MAX_TGROUPS);

namespace {

kestrum_dest library_dest(const dest_address& address) {
    kestrum_dest dest{};
    memcpy(dest.mac, address.mac, sizeof dest.mac);
    memcpy(dest.tpg, address.tpg, sizeof dest.tpg);
    dest.subsystem_id = address.subsystem_id;
    return dest;
}

void fill_chip(const chip_info& found, kestrum_chip& chip) {
    chip.address = library_dest(found.address);
    chip.ports_count = static_cast<uint32_t>(found.ports_count < CHIP_MAX_PORTS ? found.ports_count : CHIP_MAX_PORTS);
    for (uint32_t k = 0; k < chip.ports_count; ++k) {
        kestrum_chip_port& port = chip.ports[k];
        port.port_id = found.ports[k].port_id;
        port.phys_count = found.ports[k].phys_count;
        port.link_type = found.ports[k].link_type;
        copy_text(port.link_type_name, link_type_name(port.link_type));
    }
    chip.tgroups_count =
        static_cast<uint32_t>(found.tgroups_count < CHIP_MAX_TGROUPS ? found.tgroups_count : CHIP_MAX_TGROUPS);
    for (uint32_t k = 0; k < chip.tgroups_count; ++k) {
        chip.tgroups[k] = kestrum_tgroup{.unique_id = found.tgroups[k].unique_id,
                                         .port_id = found.tgroups[k].port_id,
                                         .tadaptor_bitmap = found.tgroups[k].tadaptor_bitmap};
    }
}

void fill_network(const network_info& found, kestrum_network& network) {
    network.manager = library_dest(found.manager);
    network.units_count =
        static_cast<uint32_t>(found.units_count < NETWORK_MAX_UNITS ? found.units_count : NETWORK_MAX_UNITS);
    for (uint32_t i = 0; i < network.units_count; ++i) {
        const unit_info& unit = found.units[i];
        kestrum_unit& out = network.units[i];
        out.address = library_dest(unit.address);
        out.type = unit.type;
        copy_text(out.type_name, unit_type_name(unit.type));
        library_identity(unit.fw_info, out.firmware);
        out.chips_count = unit.chips_count < UNIT_MAX_CHIPS ? unit.chips_count : UNIT_MAX_CHIPS;
        for (uint32_t j = 0; j < out.chips_count; ++j) {
            fill_chip(unit.chips[j], out.chips[j]);
        }
    }
}

}  // namespace

extern "C" KESTRUM_API int kestrum_discover(kestrum_session* session, kestrum_network* network) {
    call_scope scope(session);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    if (network == nullptr) {
        return KESTRUM_ERROR_ARGUMENT;
    }
    memset(network, 0, offsetof(kestrum_network, text));
    network->text[0] = '\0';

    // Only a local chip that manages a MAC-addressed network is asked.
    fw_identity local{};
    const int32_t local_result = read_fw_identity_result(*session->port, default_dest_address(), local);
    if (local_result != ZEQ_RESULT_OK) {
        console_printf("Failed to get Firmware info from local device\r\n");
        network->result_code = local_result;
        return error_of_result(local_result, scope.ended());
    }
    if (local.family >= ZEQ_CHIP_FAMILY_QP52 && local.family != ZEQ_CHIP_FAMILY_QN63) {
        console_printf("Target device does not support MAC based topology\r\n");
        return KESTRUM_ERROR_FAILED;
    }

    static network_info found;
    found = network_info{};
    int32_t result = ZEQ_RESULT_OK;
    const bool discovered = discover_topology(session->devIdx, found, result) == 0;
    if (discovered) {
        scope.collect = network->text;
        scope.collect_capacity = sizeof network->text;
        print_network_info(found);
        network->text_length = scope.collect_length;
        scope.collect = nullptr;
        fill_network(found, *network);
    }
    if (result != ZEQ_RESULT_OK) {
        print_result_code(result);
    }
    network->result_code = result;
    if (discovered) {
        return KESTRUM_OK;
    }
    return result != ZEQ_RESULT_OK ? error_of_result(result, scope.ended()) : KESTRUM_ERROR_FAILED;
}
