// kestrum_discover: DISCOVER-MAC on the session's slot, the network handed
// back as records and as the tree the command prints.
#include <cstddef>
#include <cstring>
#include <new>

#include "common/console.h"
#include "lib/session.h"
#include "protocol/result_codes.h"
#include "report/run_record.h"
#include "requests/network_info_format.h"
#include "requests/topology_discovery.h"

void library_identity(const fw_identity& decoded, kestrum_fw_identity& identity);

// The records of kestrum.h hold whatever the engine's network can hold.
static_assert(KESTRUM_MAX_UNITS >= NETWORK_MAX_UNITS && KESTRUM_MAX_CHIPS >= UNIT_MAX_CHIPS &&
              KESTRUM_MAX_PORTS >= CHIP_MAX_PORTS && KESTRUM_MAX_TGROUPS >= CHIP_MAX_TGROUPS);

namespace {

// Each copy is sized by the destination array, so the engine's arrays must be at least as long as
// the public ones.
kestrum_dest library_dest(const dest_address& address) {
    kestrum_dest dest{};
    memcpy(dest.mac, address.mac, sizeof dest.mac);
    memcpy(dest.tpg, address.tpg, sizeof dest.tpg);
    dest.subsystem_id = address.subsystem_id;
    return dest;
}

void fill_chip(const chip_info& found, kestrum_chip& chip) {
    chip.address = library_dest(found.address);
    // The engine's count is cut to the engine's own array size, so the loop cannot read past
    // found.ports; the assertion above makes the same bound fit chip.ports. The groups, units and
    // chips below follow the same rule.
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

// Fills only the entries below each count. The others keep the zeros that kestrum_discover wrote,
// so the record must be cleared before this runs.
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

// The tree's lines go into the record's text (cut to fit, kept
// NUL-terminated) and to the message callback.
struct tree_target {
    kestrum_network* network;
    const console_out* out;
};

void collect_tree_line(const char* text, size_t length, void* context) {
    const tree_target& target = *static_cast<const tree_target*>(context);
    kestrum_network& network = *target.network;
    const size_t room = sizeof network.text - 1 - network.text_length;
    const size_t n = length < room ? length : room;
    memcpy(network.text + network.text_length, text, n);
    network.text_length += n;
    network.text[network.text_length] = '\0';
    out_write(*target.out, text, length);
}

}  // namespace

extern "C" KESTRUM_API int kestrum_discover(kestrum_session* session, kestrum_network* network) {
    call_scope scope(session);
    if (scope.status != KESTRUM_OK) {
        return scope.status;
    }
    if (network == nullptr) {
        return scope.done(KESTRUM_ERROR_ARGUMENT);
    }
    memset(network, 0, offsetof(kestrum_network, text));
    network->text[0] = '\0';

    // The engine's record of the network is the session's, made at its first discovery.
    if (session->network == nullptr) {
        session->network = new (std::nothrow) network_info;
        if (session->network == nullptr) {
            return scope.done(KESTRUM_ERROR_FAILED);
        }
    }
    network_info& found = *session->network;
    run_record& record = scope.record_as("DISCOVER-MAC");
    const discovery_result result = discover_network(*session->port, found);
    network->result_code = result.result_code;
    const port_object* own = scope.slot();
    const bool timed_out = own != nullptr && own->timed_out != 0;
    if (scope.cancelled() && result.outcome != DISCOVERY_DONE) {
        record_failure(record.error, RECORD_STAGE_CANCELLED);
        return scope.done(KESTRUM_ERROR_CANCELLED);
    }
    if (const char* line = discovery_failure_line(result.outcome); line != nullptr) {
        out_write(scope.out, line, strlen(line));
        if (result.outcome == DISCOVERY_NO_LOCAL_IDENTITY && result.result_code != ZEQ_RESULT_OK) {
            record_leaf_failure(record.error, result.result_code, timed_out);
        } else {
            record_failure(record.error, RECORD_STAGE_DISCOVERY);
        }
        return scope.done(result.outcome == DISCOVERY_NO_LOCAL_IDENTITY ? error_of_result(result.result_code, scope)
                                                                        : KESTRUM_ERROR_FAILED);
    }
    if (result.outcome == DISCOVERY_DONE) {
        char line[NETWORK_LINE_CAPACITY];
        tree_target target{network, &scope.out};
        format_network_info(found, line_sink{.line = line, .capacity = sizeof line, .write = collect_tree_line,
                                             .context = &target});
        fill_network(found, *network);
        record.discovery = record_discovery{.present = true, .units = network->units_count};
        return scope.done(KESTRUM_OK);
    }
    if (result.outcome == DISCOVERY_REQUEST_FAILED) {
        print_result_code(scope.out, result.result_code);
        record_leaf_failure(record.error, result.result_code, timed_out);
        return scope.done(error_of_result(result.result_code, scope));
    }
    record_failure(record.error, RECORD_STAGE_DISCOVERY);
    return scope.done(KESTRUM_ERROR_FAILED);
}
