/*
 * Prints a network record as indented text, going from the manager's address to the units, their
 * chips, and the ports and TGroups of a chip. The loops are held to the array capacities whatever
 * the counts in the record say, and enum values become names through range-checked tables, so an
 * unknown number prints as a fixed text.
 */
#include "commands/network_info_print.h"

#include "common/console.h"

namespace {

constexpr const char* UNKNOWN_ENUM_VALUE = "<unknown enum value>";

// Indexed by the unit_type value, so the order must follow the enum: 5 gives
// UNIT_TYPE_TSwitchDevice. The assertion below checks only the number of names, not their order.
constexpr const char* UNIT_TYPE_NAMES[] = {
    "UNIT_TYPE_None",          "UNIT_TYPE_EndNodeDeviceBreska",    "UNIT_TYPE_EndNodeDevice",
    "UNIT_TYPE_DaisyChainDevice", "UNIT_TYPE_SimpleDaisyChainDevice", "UNIT_TYPE_TSwitchDevice",
};
static_assert(sizeof UNIT_TYPE_NAMES / sizeof UNIT_TYPE_NAMES[0] == UNIT_TYPE_COUNT);

constexpr const char* LINK_TYPE_NAMES[] = {"LINK_TYPE_HDBT", "LINK_TYPE_HDI"};
static_assert(sizeof LINK_TYPE_NAMES / sizeof LINK_TYPE_NAMES[0] == LINK_TYPE_COUNT);

// Every "%*s" below takes an indent and this one space, which prints exactly
// `indent` spaces.
constexpr const char* PAD = " ";

// Limits a stored count to its array: with a capacity of 4, a count of 6 gives 4 and a count of 3
// stays 3.
template <typename T>
T at_most(T count, T capacity) {
    return count < capacity ? count : capacity;
}

void print_chip(const chip_info& chip, size_t number) {
    console_printf("%*sCHIP %zu\n", 4, PAD, number);
    // The block indents its fields 4 further than its label, here to 10 spaces, level with the
    // port entries below.
    print_address_block(chip.address, "Address", 6);
    console_printf("%*sPorts:\n", 6, PAD);
    for (size_t p = 0; p < at_most<uint64_t>(chip.ports_count, CHIP_MAX_PORTS); ++p) {
        const port_info& port = chip.ports[p];
        console_printf("%*sPort Id:     0x%x\n", 10, PAD, port.port_id);
        console_printf("%*sPHYs count:  %u\n", 14, PAD, port.phys_count);
        console_printf("%*sLink type:   %s\n", 14, PAD, link_type_name(port.link_type));
    }
    console_printf("%*sTGroups:\n", 6, PAD);
    for (size_t t = 0; t < at_most<uint64_t>(chip.tgroups_count, CHIP_MAX_TGROUPS); ++t) {
        const tgroup_info& group = chip.tgroups[t];
        console_printf("%*sTGroup unique Id:     0x%x\n", 10, PAD, group.unique_id);
        console_printf("%*sTAdaptor bitmap:     0x%08x\n", 14, PAD, group.tadaptor_bitmap);
        console_printf("%*sPort Id:             0x%x\n", 14, PAD, group.port_id);
    }
}

void print_unit(const unit_info& unit, size_t number) {
    console_printf("UNIT %zu (%s)\n", number, unit_type_name(unit.type));
    print_address_block(unit.address, "Address", 4);
    console_printf("%*sFW Info:\n", 4, PAD);
    console_printf("%*sFamily   %s\n", 8, PAD, chip_family_name(unit.fw_info.family));
    console_printf("%*sSide     %s\n", 8, PAD, chip_side_name(unit.fw_info.side));
    console_printf("%*sVersion  %u.%u.%u\n", 8, PAD, unit.fw_info.major, unit.fw_info.minor, unit.fw_info.build);
    console_printf("%*sChips Count: %u\n", 4, PAD, unit.chips_count);
    // The count above is printed as stored, while this loop stops at 4 chips. Numbering starts at
    // 1 in the output.
    for (size_t c = 0; c < at_most<size_t>(unit.chips_count, UNIT_MAX_CHIPS); ++c) {
        print_chip(unit.chips[c], c + 1);
    }
}

}  // namespace

const char* unit_type_name(int32_t type) {
    // The type is signed, so negative values have to be shut out as well before it indexes the
    // table.
    return type >= 0 && type < UNIT_TYPE_COUNT ? UNIT_TYPE_NAMES[type] : UNKNOWN_ENUM_VALUE;
}

const char* link_type_name(int32_t type) {
    return type >= 0 && type < LINK_TYPE_COUNT ? LINK_TYPE_NAMES[type] : UNKNOWN_ENUM_VALUE;
}

// The indent should be at least 1: a field width pads but does not cut, so 0 would still print the
// one space of PAD.
void print_address_block(const dest_address& address, const char* label, int indent) {
    const uint8_t* mac = address.mac;
    console_printf("%*s%s:\n", indent, PAD, label);
    console_printf("%*sMAC         %02X%02X%02X%02X%02X%02X\n", indent + 4, PAD, mac[0], mac[1], mac[2], mac[3],
                   mac[4], mac[5]);
    console_printf("%*sTPG         %02X%02X\n", indent + 4, PAD, address.tpg[0], address.tpg[1]);
    console_printf("%*sSubsystemId %04x\n", indent + 4, PAD, address.subsystem_id);
}

void print_network_info(const network_info& network) {
    console_printf("\nNetwork Info:\n");
    print_address_block(network.manager, "Manager", 4);
    // The cast makes the 64-bit count match %zu where size_t is a different type.
    console_printf("Units Count: %zu\n", static_cast<size_t>(network.units_count));
    for (size_t u = 0; u < at_most<uint64_t>(network.units_count, NETWORK_MAX_UNITS); ++u) {
        print_unit(network.units[u], u + 1);
    }
}
