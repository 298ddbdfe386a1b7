#include "requests/unit_description.h"

#include "common/bytes.h"
#include "requests/leaf_requests.h"
#include "protocol/result_codes.h"

namespace {

constexpr int32_t KIND_TYPES[8] = {
    UNIT_TYPE_EndNodeDeviceBreska, UNIT_TYPE_EndNodeDevice, UNIT_TYPE_DaisyChainDevice, UNIT_TYPE_TSwitchDevice,
    UNIT_TYPE_None,                UNIT_TYPE_None,          UNIT_TYPE_None,            UNIT_TYPE_None,
};

constexpr size_t DESCRIPTION_CHIPS_OFFSET = 3;
constexpr size_t CHIP_HEAD_SIZE = 4;  // subsystem id, 1 byte, port count
constexpr size_t PORT_SIZE = 3;
constexpr size_t TGROUP_SIZE = 6;

// Bytes of a reply read front to back; every take is checked against the end.
struct byte_cursor {
    const uint8_t* data;
    size_t length;
    size_t position;

    [[nodiscard]] bool has(size_t count) const { return position <= length && length - position >= count; }
    uint8_t u8() { return data[position++]; }
    uint16_t u16() {
        const uint16_t v = get_be16(data + position);
        position += 2;
        return v;
    }
    uint32_t u32() {
        const uint32_t v = get_be32(data + position);
        position += 4;
        return v;
    }
};

// One chip entry at the cursor into `chip`; false when it is malformed.
bool parse_chip_entry(byte_cursor& in, chip_info& chip) {
    if (!in.has(CHIP_HEAD_SIZE)) {
        return false;
    }
    chip.address.subsystem_id = in.u16();
    (void)in.u8();
    const uint8_t port_count = in.u8();
    if (port_count > CHIP_MAX_PORTS || !in.has(PORT_SIZE * port_count + 1)) {
        return false;
    }
    for (size_t i = 0; i < port_count; ++i) {
        chip.ports[i].phys_count = 1;
        chip.ports[i].port_id = in.u16();
        chip.ports[i].link_type = LINK_TYPE_HDBT;
        (void)in.u8();
    }
    chip.ports_count = port_count;
    const uint8_t tgroup_count = in.u8();
    if (tgroup_count > CHIP_MAX_TGROUPS || !in.has(TGROUP_SIZE * tgroup_count)) {
        return false;
    }
    for (size_t i = 0; i < tgroup_count; ++i) {
        tgroup_info& group = chip.tgroups[i];
        group.unique_id = in.u16();
        group.tadaptor_bitmap = in.u32();
        group.port_id = static_cast<uint16_t>(group.unique_id >> 6);
    }
    chip.tgroups_count = tgroup_count;
    return true;
}

}  // namespace

int32_t unit_type_of_kind(uint8_t kind_code) { return KIND_TYPES[kind_code & 0x07]; }

int32_t parse_unit_description(const uint8_t* data, size_t length, const dest_address& unit, unit_info& out) {
    if (length < 2) {
        return ZEQ_RESULT_PARSE_ERROR;
    }
    out.type = unit_type_of_kind(data[1]);
    const uint8_t announced = length > 2 ? data[2] : 0;
    if (announced > UNIT_MAX_CHIPS) {
        return ZEQ_RESULT_PARSE_ERROR;
    }
    out.chips_count = announced;
    for (size_t i = 0; i < UNIT_MAX_CHIPS; ++i) {
        out.chips[i] = chip_info{};
        out.chips[i].address = unit;
        out.chips[i].address.subsystem_id = 0;
    }
    byte_cursor in{data, length, DESCRIPTION_CHIPS_OFFSET};
    size_t parsed = 0;
    while (parsed < announced && in.position < length) {
        if (!parse_chip_entry(in, out.chips[parsed])) {
            return ZEQ_RESULT_PARSE_ERROR;
        }
        ++parsed;
    }
    return parsed == 0 ? ZEQ_RESULT_PARSE_ERROR : ZEQ_RESULT_OK;
}

int32_t read_unit_description(port_object& port, const dest_address& unit, unit_info& out) {
    uint8_t description[TOPOLOGY_DESCRIPTION_SIZE] = {};
    uint16_t length = 0;
    const int32_t result = leaf_get(port, unit, TOPOLOGY_UNIT_DESCRIPTION_LEAF, TOPOLOGY_DESCRIPTION_SIZE,
                                    description, sizeof description, length);
    if (result != ZEQ_RESULT_OK) {
        return result;
    }
    return parse_unit_description(description, length, unit, out);
}
