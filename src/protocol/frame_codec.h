// The ZEQ frame: its in-memory record, the field codec that moves a record to
// and from the wire, and the requests built from it.
//
// A frame layout is a constant table of field descriptors. Each descriptor
// names a member of `zeq_frame` and the kind of that member (a pair of
// operations, one that writes it and one that reads it back). Building a
// request walks a layout with the writing operations; decoding a reply walks
// it with the reading operations. The layouts are in protocol/frame_layouts.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/zeq_types.h"

// Wire constants of a frame.
constexpr uint8_t ZEQ_START_BYTE = 0x7E;
constexpr uint8_t ZEQ_REQUEST_FLAGS = 0x04;
constexpr uint8_t ZEQ_FLAG_CHECKSUM = 0x01;  // flags bit 0: a checksum byte ends the frame
constexpr uint8_t ZEQ_LENGTH_TAG = 1;
constexpr uint16_t ZEQ_MAX_FRAME_LENGTH = 0x0FFF;  // the most a 12-bit length word can state
constexpr size_t ZEQ_HEADER_SIZE = 16;
constexpr size_t ZEQ_FIXED_PART_SIZE = 28;  // header, type part and the fixed body fields

// Request types.
constexpr uint16_t ZEQ_TYPE_GET = 0;
constexpr uint16_t ZEQ_TYPE_SET = 1;
constexpr uint16_t ZEQ_TYPE_GET_PARAMS = 2;

// The fields of one frame, in wire order. Multi-byte numbers are held in
// native order; the codec converts to and from big-endian.
struct zeq_frame {
    // Header, 16 bytes on the wire.
    uint8_t start;
    uint8_t mac[6];
    uint8_t tpg[2];
    uint8_t flags;
    uint16_t length;     // bits 15-4 of the length word: frame length in bytes
    uint8_t length_tag;  // bits 3-0 of the length word
    uint8_t reserved;
    uint16_t subsystem_id;
    uint8_t result;
    // Type part.
    uint16_t type;
    uint16_t body_length;
    // Body.
    uint32_t leaf_address;
    uint16_t data_length;
    uint16_t status;
    uint16_t param_length;
    uint8_t data[ZEQ_MAX_DATA_SIZE];  // set data, get-with-parameters parameters, reply data
    uint8_t checksum;
};

static_assert(ZEQ_FIXED_PART_SIZE + ZEQ_MAX_DATA_SIZE == ZEQ_FRAME_BUFFER_SIZE);

// Names the member of `zeq_frame` that a descriptor works on.
enum zeq_field : uint8_t {
    ZEQ_FIELD_NONE = 0,  // no member of its own: record and terminator entries
    ZEQ_FIELD_START,
    ZEQ_FIELD_MAC,
    ZEQ_FIELD_TPG,
    ZEQ_FIELD_FLAGS,
    ZEQ_FIELD_LENGTH,
    ZEQ_FIELD_LENGTH_TAG,
    ZEQ_FIELD_RESERVED,
    ZEQ_FIELD_SUBSYSTEM_ID,
    ZEQ_FIELD_RESULT,
    ZEQ_FIELD_TYPE,
    ZEQ_FIELD_BODY_LENGTH,
    ZEQ_FIELD_LEAF_ADDRESS,
    ZEQ_FIELD_DATA_LENGTH,
    ZEQ_FIELD_STATUS,
    ZEQ_FIELD_PARAM_LENGTH,
    ZEQ_FIELD_DATA,
    ZEQ_FIELD_CHECKSUM,
    ZEQ_FIELD_COUNT,
};

// Where a member lives inside `zeq_frame` and how many bytes it has.
struct zeq_field_slot {
    size_t offset;
    size_t size;
};

inline constexpr zeq_field_slot zeq_field_slots[] = {
    {0, 0},
    {offsetof(zeq_frame, start), sizeof(zeq_frame::start)},
    {offsetof(zeq_frame, mac), sizeof(zeq_frame::mac)},
    {offsetof(zeq_frame, tpg), sizeof(zeq_frame::tpg)},
    {offsetof(zeq_frame, flags), sizeof(zeq_frame::flags)},
    {offsetof(zeq_frame, length), sizeof(zeq_frame::length)},
    {offsetof(zeq_frame, length_tag), sizeof(zeq_frame::length_tag)},
    {offsetof(zeq_frame, reserved), sizeof(zeq_frame::reserved)},
    {offsetof(zeq_frame, subsystem_id), sizeof(zeq_frame::subsystem_id)},
    {offsetof(zeq_frame, result), sizeof(zeq_frame::result)},
    {offsetof(zeq_frame, type), sizeof(zeq_frame::type)},
    {offsetof(zeq_frame, body_length), sizeof(zeq_frame::body_length)},
    {offsetof(zeq_frame, leaf_address), sizeof(zeq_frame::leaf_address)},
    {offsetof(zeq_frame, data_length), sizeof(zeq_frame::data_length)},
    {offsetof(zeq_frame, status), sizeof(zeq_frame::status)},
    {offsetof(zeq_frame, param_length), sizeof(zeq_frame::param_length)},
    {offsetof(zeq_frame, data), sizeof(zeq_frame::data)},
    {offsetof(zeq_frame, checksum), sizeof(zeq_frame::checksum)},
};
static_assert(sizeof zeq_field_slots / sizeof zeq_field_slots[0] == ZEQ_FIELD_COUNT,
              "one slot per zeq_field, in enum order");

struct field_descriptor;

// The two operations of a field kind.
struct field_codec {
    // Writes the field of `frame` that `d` names at `out`, at most `limit`
    // bytes; `frame_begin` is the first byte of the frame being written.
    // Sets `written` and returns 0, or returns 2 when the field does not fit.
    int (*serialize)(const field_descriptor& d, const zeq_frame& frame, const uint8_t* frame_begin,
                     uint8_t* out, size_t limit, size_t& written);
    // Reads the field that `d` names from `in`, of which `remaining` bytes are
    // left. Sets `consumed` and returns 0, or returns 2 when the input is too
    // short or a count does not fit the field.
    int (*deserialize)(const field_descriptor& d, zeq_frame& frame, const uint8_t* in,
                       size_t remaining, size_t& consumed);
};

// One entry of a layout table. A table ends with an entry without `codec`.
struct field_descriptor {
    const field_codec* codec;
    zeq_field field;
    uint16_t fixed_size;                // bytes for bytes_codec; upper bound for counted_bytes_codec
    const field_descriptor* sub_table;  // record_codec: the nested fields; counted_bytes_codec: the count field
};

// The eight field kinds.
extern const field_codec u8_codec;             // 1 byte
extern const field_codec u16_codec;            // 2 bytes, big-endian
extern const field_codec u32_codec;            // 4 bytes, big-endian
extern const field_codec bytes_codec;          // fixed_size bytes in order
extern const field_codec length_word_codec;    // length * 16 + length_tag, 2 bytes big-endian
extern const field_codec counted_bytes_codec;  // as many bytes as the u16 count field says
extern const field_codec record_codec;         // the sub_table's fields
extern const field_codec checksum_codec;       // 1 byte when flags bit 0 is set, else nothing

// Which way a table walk goes and what it works on.
struct walk_cursor {
    bool writing;
    const zeq_frame* source;     // writing: the record written out
    zeq_frame* target;           // reading: the record filled in
    const uint8_t* frame_begin;  // writing: first byte of the frame being written
    uint8_t* out;                // writing: where the table's first field goes
    const uint8_t* in;           // reading: where the table's first field starts
};

// The one table walk, both directions. Writing, `budget` is the byte limit of
// the table; reading, the bytes remaining. Calls each descriptor's operation
// in order and stops at the first entry without a complete codec. Returns 0
// with the bytes written or consumed in `count`, or 2 when a field fails or
// the table is empty. Never goes past `budget` bytes.
[[nodiscard]] int table_walk(const field_descriptor* table, const walk_cursor& cursor, size_t budget,
                             size_t& count);

// Builds one request frame into `out` (ZEQ_FRAME_BUFFER_SIZE bytes).
// `type` is ZEQ_TYPE_GET, ZEQ_TYPE_SET or ZEQ_TYPE_GET_PARAMS; `data_length`
// is the requested size (get types, sent as its low 16 bits) or the number
// of `data` bytes (set); `data` is read only for a set, `params` only for a
// get with parameters. Returns 0 with the frame's byte count in `length`, or
// 2 (unknown type, data or parameters that do not fit the frame) with
// `length` unchanged.
[[nodiscard]] int build_request(uint16_t type, uint32_t leaf_address, const dest_address& dest,
                                uint32_t data_length, const uint8_t* data, uint32_t param_length,
                                const uint8_t* params, uint8_t* out, size_t& length);

// Decodes `in` (`in_length` bytes) with a layout table into `frame`, which
// receives every field that the layout covers. Returns 0 with the bytes
// consumed, or 2. Never reads past `in_length` bytes nor writes past `frame`.
[[nodiscard]] int decode_frame(const field_descriptor* table, const uint8_t* in, size_t in_length,
                               zeq_frame& frame, size_t& consumed);

// The byte that makes all `count` bytes plus itself sum to 0 modulo 256.
[[nodiscard]] uint8_t zeq_checksum(const uint8_t* bytes, size_t count);
