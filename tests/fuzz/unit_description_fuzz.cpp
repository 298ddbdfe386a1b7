// Feeds arbitrary bytes to the unit description reader as one unit's
// description, then hands the result to the end-node TGroup hand-over and
// the tree formatter. Nothing may read past the bytes or write past a record
// or a line, whatever the counts in the description say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "requests/network_info_format.h"
#include "requests/topology_discovery.h"
#include "requests/unit_description.h"
#include "protocol/result_codes.h"

namespace {

// Every line must end within its buffer.
void check_line(const char* text, size_t length, void* context) {
    if (text != static_cast<const char*>(context) || length >= NETWORK_LINE_CAPACITY) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > TOPOLOGY_DESCRIPTION_SIZE) {
        return 0;  // a longer reply is refused before it is parsed
    }
    // An exact-size copy, so a read past the end shows under the sanitizers.
    const std::vector<uint8_t> bytes(data, data + size);
    static network_info network;
    network = network_info{};
    unit_info& unit = network.units[0];
    unit.fw_info.family = ZEQ_CHIP_FAMILY_QN41;
    const int32_t result = parse_unit_description(bytes.data(), bytes.size(), unit.address, unit);
    if (result != ZEQ_RESULT_OK) {
        if (result != ZEQ_RESULT_PARSE_ERROR) {
            __builtin_trap();
        }
        return 0;
    }
    if (unit.chips_count > UNIT_MAX_CHIPS) {
        __builtin_trap();
    }
    for (const chip_info& chip : unit.chips) {
        if (chip.ports_count > CHIP_MAX_PORTS || chip.tgroups_count > CHIP_MAX_TGROUPS) {
            __builtin_trap();
        }
    }
    // The same description for a second unit, and an end node on the port of
    // the first TGroup, so the hand-over has something to gather.
    network.units[1] = unit;
    network.units[2].fw_info.family = ZEQ_CHIP_FAMILY_BRESKA;
    network.units[2].chips_count = 1;
    const uint16_t port = unit.chips[0].tgroups_count > 0 ? unit.chips[0].tgroups[0].port_id : 0;
    network.units[2].address.tpg[0] = static_cast<uint8_t>(port >> 2);
    network.units[2].address.tpg[1] = static_cast<uint8_t>(port << 6);
    network.units_count = 3;
    (void)assign_end_node_tgroups(network);
    if (network.units[2].chips[0].tgroups_count > CHIP_MAX_TGROUPS) {
        __builtin_trap();
    }
    char line[NETWORK_LINE_CAPACITY];
    format_network_info(network, line_sink{.line = line, .capacity = sizeof line, .write = check_line, .context = line});
    return 0;
}
