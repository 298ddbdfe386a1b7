#include "requests/network_info_format.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr const char* UNKNOWN_ENUM_VALUE = "<unknown enum value>";

constexpr const char* UNIT_TYPE_NAMES[] = {
    "UNIT_TYPE_None",          "UNIT_TYPE_EndNodeDeviceBreska",    "UNIT_TYPE_EndNodeDevice",
    "UNIT_TYPE_DaisyChainDevice", "UNIT_TYPE_SimpleDaisyChainDevice", "UNIT_TYPE_TSwitchDevice",
};
static_assert(sizeof UNIT_TYPE_NAMES / sizeof UNIT_TYPE_NAMES[0] == UNIT_TYPE_COUNT);

constexpr const char* LINK_TYPE_NAMES[] = {"LINK_TYPE_HDBT", "LINK_TYPE_HDI"};
static_assert(sizeof LINK_TYPE_NAMES / sizeof LINK_TYPE_NAMES[0] == LINK_TYPE_COUNT);

// Every "%*s" below takes an indent and this one space, which gives exactly
// `indent` spaces.
constexpr const char* PAD = " ";

template <typename T>
T at_most(T count, T capacity) {
    return count < capacity ? count : capacity;
}

// Composes one line in the sink's buffer and hands it on.
__attribute__((format(printf, 2, 3))) void emit(const line_sink& out, const char* format, ...) {
    if (out.capacity == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(out.line, out.capacity, format, args);
    va_end(args);
    if (n <= 0) {
        return;
    }
    const size_t length = static_cast<size_t>(n) < out.capacity ? static_cast<size_t>(n) : out.capacity - 1;
    out.write(out.line, length, out.context);
}

void format_chip(const chip_info& chip, size_t number, const line_sink& out) {
    emit(out, "%*sCHIP %zu\n", 4, PAD, number);
    format_address_block(chip.address, "Address", 6, out);
    emit(out, "%*sPorts:\n", 6, PAD);
    for (size_t p = 0; p < at_most<uint64_t>(chip.ports_count, CHIP_MAX_PORTS); ++p) {
        const port_info& port = chip.ports[p];
        emit(out, "%*sPort Id:     0x%x\n", 10, PAD, port.port_id);
        emit(out, "%*sPHYs count:  %u\n", 14, PAD, port.phys_count);
        emit(out, "%*sLink type:   %s\n", 14, PAD, link_type_name(port.link_type));
    }
    emit(out, "%*sTGroups:\n", 6, PAD);
    for (size_t t = 0; t < at_most<uint64_t>(chip.tgroups_count, CHIP_MAX_TGROUPS); ++t) {
        const tgroup_info& group = chip.tgroups[t];
        emit(out, "%*sTGroup unique Id:     0x%x\n", 10, PAD, group.unique_id);
        emit(out, "%*sTAdaptor bitmap:     0x%08x\n", 14, PAD, group.tadaptor_bitmap);
        emit(out, "%*sPort Id:             0x%x\n", 14, PAD, group.port_id);
    }
}

void format_unit(const unit_info& unit, size_t number, const line_sink& out) {
    emit(out, "UNIT %zu (%s)\n", number, unit_type_name(unit.type));
    format_address_block(unit.address, "Address", 4, out);
    emit(out, "%*sFW Info:\n", 4, PAD);
    emit(out, "%*sFamily   %s\n", 8, PAD, chip_family_name(unit.fw_info.family));
    emit(out, "%*sSide     %s\n", 8, PAD, chip_side_name(unit.fw_info.side));
    emit(out, "%*sVersion  %u.%u.%u\n", 8, PAD, unit.fw_info.major, unit.fw_info.minor, unit.fw_info.build);
    emit(out, "%*sChips Count: %u\n", 4, PAD, unit.chips_count);
    for (size_t c = 0; c < at_most<size_t>(unit.chips_count, UNIT_MAX_CHIPS); ++c) {
        format_chip(unit.chips[c], c + 1, out);
    }
}

}  // namespace

const char* unit_type_name(int32_t type) {
    return type >= 0 && type < UNIT_TYPE_COUNT ? UNIT_TYPE_NAMES[type] : UNKNOWN_ENUM_VALUE;
}

const char* link_type_name(int32_t type) {
    return type >= 0 && type < LINK_TYPE_COUNT ? LINK_TYPE_NAMES[type] : UNKNOWN_ENUM_VALUE;
}

void format_address_block(const dest_address& address, const char* label, int indent, const line_sink& out) {
    const uint8_t* mac = address.mac;
    emit(out, "%*s%s:\n", indent, PAD, label);
    emit(out, "%*sMAC         %02X%02X%02X%02X%02X%02X\n", indent + 4, PAD, mac[0], mac[1], mac[2], mac[3], mac[4],
         mac[5]);
    emit(out, "%*sTPG         %02X%02X\n", indent + 4, PAD, address.tpg[0], address.tpg[1]);
    emit(out, "%*sSubsystemId %04x\n", indent + 4, PAD, address.subsystem_id);
}

void format_network_info(const network_info& network, const line_sink& out) {
    emit(out, "\nNetwork Info:\n");
    format_address_block(network.manager, "Manager", 4, out);
    emit(out, "Units Count: %zu\n", static_cast<size_t>(network.units_count));
    for (size_t u = 0; u < at_most<uint64_t>(network.units_count, NETWORK_MAX_UNITS); ++u) {
        format_unit(network.units[u], u + 1, out);
    }
}

const char* discovery_failure_line(discovery_outcome outcome) {
    switch (outcome) {
        case DISCOVERY_NO_LOCAL_IDENTITY:
            return "Failed to get Firmware info from local device\r\n";
        case DISCOVERY_NO_MAC_TOPOLOGY:
            return "Target device does not support MAC based topology\r\n";
        default:
            return nullptr;
    }
}
