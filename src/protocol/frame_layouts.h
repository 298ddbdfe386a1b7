// The frame layouts: constant descriptor tables walked by the frame codec.
// Every reply is decoded with set_frame_table, whatever its type.
#pragma once

#include <cstddef>

#include "protocol/frame_codec.h"

// Count fields of the counted data area.
inline constexpr field_descriptor data_length_count[] = {
    {&u16_codec, ZEQ_FIELD_DATA_LENGTH, 0, nullptr},
    {},
};
// Points at the same record member as the param_length entry of get_params_body_table. It only
// names where the count is held and adds no wire bytes of its own.
inline constexpr field_descriptor param_length_count[] = {
    {&u16_codec, ZEQ_FIELD_PARAM_LENGTH, 0, nullptr},
    {},
};

// Start byte to result: 16 bytes.
inline constexpr field_descriptor header_table[] = {
    {&u8_codec, ZEQ_FIELD_START, 0, nullptr},
    {&bytes_codec, ZEQ_FIELD_MAC, 6, nullptr},
    {&bytes_codec, ZEQ_FIELD_TPG, 2, nullptr},
    {&u8_codec, ZEQ_FIELD_FLAGS, 0, nullptr},
    {&length_word_codec, ZEQ_FIELD_LENGTH, 0, nullptr},
    {&u8_codec, ZEQ_FIELD_RESERVED, 0, nullptr},
    {&u16_codec, ZEQ_FIELD_SUBSYSTEM_ID, 0, nullptr},
    {&u8_codec, ZEQ_FIELD_RESULT, 0, nullptr},
    {},
};

// Four wire bytes after the 16-byte header, so every body starts at offset 20.
inline constexpr field_descriptor type_table[] = {
    {&u16_codec, ZEQ_FIELD_TYPE, 0, nullptr},
    {&u16_codec, ZEQ_FIELD_BODY_LENGTH, 0, nullptr},
    {},
};

// Eight wire bytes, which end the frame at 16 + 4 + 8 = 28 unless a checksum follows. No data area
// follows here, so data_length is only a number and is not checked against ZEQ_MAX_DATA_SIZE by
// this table.
inline constexpr field_descriptor get_body_table[] = {
    {&u32_codec, ZEQ_FIELD_LEAF_ADDRESS, 0, nullptr},
    {&u16_codec, ZEQ_FIELD_DATA_LENGTH, 0, nullptr},
    {&u16_codec, ZEQ_FIELD_STATUS, 0, nullptr},
    {},
};

// Starts with the same three fields as a get body, then the data at offset 28. data_length has to
// stand before the data entry, because a reading walk goes forward and needs the count in the
// record when it reaches the bytes.
inline constexpr field_descriptor set_body_table[] = {
    {&u32_codec, ZEQ_FIELD_LEAF_ADDRESS, 0, nullptr},
    {&u16_codec, ZEQ_FIELD_DATA_LENGTH, 0, nullptr},
    {&u16_codec, ZEQ_FIELD_STATUS, 0, nullptr},
    {&counted_bytes_codec, ZEQ_FIELD_DATA, ZEQ_MAX_DATA_SIZE, data_length_count},
    {},
};

// Here param_length counts the bytes in the data area, while data_length stays the size asked for.
// The extra two bytes move the data to offset 30. The fixed part plus a full data area already
// fills ZEQ_FRAME_BUFFER_SIZE, so parameters of ZEQ_MAX_DATA_SIZE bytes meet this entry's bound
// but not the buffer; the budget of the walk has to refuse them.
inline constexpr field_descriptor get_params_body_table[] = {
    {&u32_codec, ZEQ_FIELD_LEAF_ADDRESS, 0, nullptr},
    {&u16_codec, ZEQ_FIELD_DATA_LENGTH, 0, nullptr},
    {&u16_codec, ZEQ_FIELD_STATUS, 0, nullptr},
    {&u16_codec, ZEQ_FIELD_PARAM_LENGTH, 0, nullptr},
    {&counted_bytes_codec, ZEQ_FIELD_DATA, ZEQ_MAX_DATA_SIZE, param_length_count},
    {},
};

// Get requests (type 0).
inline constexpr field_descriptor get_frame_table[] = {
    {&record_codec, ZEQ_FIELD_NONE, 0, header_table},
    {&record_codec, ZEQ_FIELD_NONE, 0, type_table},
    {&record_codec, ZEQ_FIELD_NONE, 0, get_body_table},
    {&checksum_codec, ZEQ_FIELD_CHECKSUM, 0, nullptr},
    {},
};

// Set requests (type 1) and every reply.
inline constexpr field_descriptor set_frame_table[] = {
    {&record_codec, ZEQ_FIELD_NONE, 0, header_table},
    {&record_codec, ZEQ_FIELD_NONE, 0, type_table},
    {&record_codec, ZEQ_FIELD_NONE, 0, set_body_table},
    {&checksum_codec, ZEQ_FIELD_CHECKSUM, 0, nullptr},
    {},
};

// Get-with-parameters requests (type 2).
inline constexpr field_descriptor get_params_frame_table[] = {
    {&record_codec, ZEQ_FIELD_NONE, 0, header_table},
    {&record_codec, ZEQ_FIELD_NONE, 0, type_table},
    {&record_codec, ZEQ_FIELD_NONE, 0, get_params_body_table},
    {&checksum_codec, ZEQ_FIELD_CHECKSUM, 0, nullptr},
    {},
};

// Compile-time checks that tie each table to the record and the wire format.
namespace layout_check {

constexpr size_t entries(const field_descriptor* table) {
    size_t n = 0;
    // The empty last entry has a null codec and is not counted. In a static_assert, a table
    // without that entry fails to compile, because reading past an array is not a constant
    // expression.
    while (table[n].codec != nullptr) {
        ++n;
    }
    return n;
}

// Each entry's kind fits the member it names.
constexpr bool well_formed(const field_descriptor* table) {
    for (size_t i = 0; table[i].codec != nullptr; ++i) {
        const field_descriptor& d = table[i];
        // ZEQ_FIELD_NONE has size 0, so a number entry that names no member fails the size tests
        // below.
        const size_t size = zeq_field_slots[d.field].size;
        if (d.codec == &u8_codec && size != 1) return false;
        if (d.codec == &u16_codec && size != 2) return false;
        if (d.codec == &u32_codec && size != 4) return false;
        // The zero test is needed because a fixed_size of 0 would equal the size of
        // ZEQ_FIELD_NONE.
        if (d.codec == &bytes_codec && (d.fixed_size == 0 || d.fixed_size != size)) return false;
        // The length word carries both length and length_tag, so its entry must name length
        // itself; a size test alone would also let through other 2-byte members such as type.
        if (d.codec == &length_word_codec && d.field != ZEQ_FIELD_LENGTH) return false;
        if (d.codec == &checksum_codec && d.field != ZEQ_FIELD_CHECKSUM) return false;
        // Recursion covers nested tables, so checking a frame table also checks its header, type
        // and body.
        if (d.codec == &record_codec && (d.sub_table == nullptr || !well_formed(d.sub_table))) return false;
        if (d.codec == &counted_bytes_codec) {
            if (d.sub_table == nullptr || entries(d.sub_table) != 1) return false;
            if (d.sub_table[0].codec != &u16_codec || zeq_field_slots[d.sub_table[0].field].size != 2) return false;
            // The bound may be smaller than the member but not larger, or a count within the bound
            // could run past the member.
            if (d.fixed_size > size) return false;
        }
        if (d.sub_table != nullptr && d.codec != &record_codec && d.codec != &counted_bytes_codec) return false;
    }
    return true;
}

// Wire bytes of a table without counted or checksum fields.
constexpr size_t fixed_wire_size(const field_descriptor* table) {
    size_t n = 0;
    for (size_t i = 0; table[i].codec != nullptr; ++i) {
        const field_descriptor& d = table[i];
        // Counted and checksum entries match no branch and add nothing, so a frame table yields
        // its size with no data and no checksum.
        if (d.codec == &u8_codec) n += 1;
        else if (d.codec == &u16_codec || d.codec == &length_word_codec) n += 2;
        else if (d.codec == &u32_codec) n += 4;
        else if (d.codec == &bytes_codec) n += d.fixed_size;
        else if (d.codec == &record_codec) n += fixed_wire_size(d.sub_table);
    }
    return n;
}

}  // namespace layout_check

// Entry counts catch a row that is dropped or added; a change to a table has to be matched here.
static_assert(layout_check::entries(header_table) == 8);
static_assert(layout_check::entries(type_table) == 2);
static_assert(layout_check::entries(get_body_table) == 3);
static_assert(layout_check::entries(set_body_table) == 4);
static_assert(layout_check::entries(get_params_body_table) == 5);
static_assert(layout_check::entries(get_frame_table) == 4);
static_assert(layout_check::entries(set_frame_table) == 4);
static_assert(layout_check::entries(get_params_frame_table) == 4);
static_assert(layout_check::well_formed(get_frame_table));
static_assert(layout_check::well_formed(set_frame_table));
static_assert(layout_check::well_formed(get_params_frame_table));
// 1 + 6 + 2 + 1 + 2 + 1 + 2 + 1 = 16; the length word counts once for its two members.
static_assert(layout_check::fixed_wire_size(header_table) == ZEQ_HEADER_SIZE);
static_assert(layout_check::fixed_wire_size(type_table) == 4);
static_assert(layout_check::fixed_wire_size(get_frame_table) == ZEQ_FIXED_PART_SIZE);
static_assert(layout_check::fixed_wire_size(set_frame_table) == ZEQ_FIXED_PART_SIZE);
// The two bytes beyond the fixed part are param_length.
static_assert(layout_check::fixed_wire_size(get_params_frame_table) == ZEQ_FIXED_PART_SIZE + 2);
