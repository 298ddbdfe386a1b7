/*
 * Turns request parameters into wire frames and received bytes back into a zeq_frame, driven by
 * descriptor tables instead of code per frame type. build_request fills a zeroed frame and
 * decode_frame takes the caller's; both hand it to table_walk, which runs each descriptor's codec
 * in table order and advances by the bytes that codec reports. Codecs find their member through
 * the field's offset and size, and a record codec walks a nested table over the same frame.
 * Decoding a counted or checksum field relies on members decoded earlier, so table order matters.
 * Failure is reported as 2.
 */
#include "protocol/frame_codec.h"

#include <cstring>

#include "common/bytes.h"
#include "protocol/frame_layouts.h"

namespace {

// Indexes the slot table without a check; the codecs call member_size first, which rejects a field
// out of range.
uint8_t* member(zeq_frame& frame, zeq_field field) {
    return reinterpret_cast<uint8_t*>(&frame) + zeq_field_slots[field].offset;
}

const uint8_t* member(const zeq_frame& frame, zeq_field field) {
    return reinterpret_cast<const uint8_t*>(&frame) + zeq_field_slots[field].offset;
}

// An unknown field has size 0, which matches no number width and holds no bytes, so the codecs
// fail on it before they form a pointer.
size_t member_size(zeq_field field) {
    return field < ZEQ_FIELD_COUNT ? zeq_field_slots[field].size : 0;
}

uint16_t read_u16_member(const zeq_frame& frame, zeq_field field) {
    uint16_t value;
    std::memcpy(&value, member(frame, field), sizeof value);
    return value;
}

// Big-endian number of `width` bytes (1, 2 or 4), moved between the wire and
// a native member of the same width.
int serialize_number(const field_descriptor& d, const zeq_frame& frame, size_t width, uint8_t* out,
                     size_t limit, size_t& written) {
    // The member must have exactly the wire width, or the copies below would read past it or take
    // part of it.
    if (limit < width || member_size(d.field) != width) {
        return 2;
    }
    uint32_t value = 0;
    if (width == 1) {
        value = *member(frame, d.field);
    } else if (width == 2) {
        value = read_u16_member(frame, d.field);
    } else {
        std::memcpy(&value, member(frame, d.field), sizeof value);
    }
    // Highest byte first: 0x1234 with width 2 is shifted by 8 for 0x12, then by 0 for 0x34.
    // Shifting makes this independent of the host's byte order.
    for (size_t i = 0; i < width; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    }
    written = width;
    return 0;
}

int deserialize_number(const field_descriptor& d, zeq_frame& frame, size_t width, const uint8_t* in,
                       size_t remaining, size_t& consumed) {
    if (remaining < width || member_size(d.field) != width) {
        return 2;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value = (value << 8) | in[i];
    }
    if (width == 1) {
        *member(frame, d.field) = static_cast<uint8_t>(value);
    } else if (width == 2) {
        // Narrowed to a native 16-bit value first; copying two bytes straight out of the 32-bit
        // one would take the wrong half on a big-endian host.
        const uint16_t narrow = static_cast<uint16_t>(value);
        std::memcpy(member(frame, d.field), &narrow, sizeof narrow);
    } else {
        std::memcpy(member(frame, d.field), &value, sizeof value);
    }
    consumed = width;
    return 0;
}

// The codec operations of a number field of `Width` bytes.
template <size_t Width>
int number_serialize(const field_descriptor& d, const zeq_frame& frame, const uint8_t*, uint8_t* out, size_t limit,
                     size_t& written) {
    return serialize_number(d, frame, Width, out, limit, written);
}
template <size_t Width>
int number_deserialize(const field_descriptor& d, zeq_frame& frame, const uint8_t* in, size_t remaining,
                       size_t& consumed) {
    return deserialize_number(d, frame, Width, in, remaining, consumed);
}

int bytes_serialize(const field_descriptor& d, const zeq_frame& frame, const uint8_t*, uint8_t* out,
                    size_t limit, size_t& written) {
    const size_t n = d.fixed_size;
    // fixed_size is the exact wire size here, so 0 is an error and not "no limit" as it is for
    // counted bytes.
    if (n == 0 || n > member_size(d.field) || limit < n) {
        return 2;
    }
    std::memcpy(out, member(frame, d.field), n);
    written = n;
    return 0;
}
int bytes_deserialize(const field_descriptor& d, zeq_frame& frame, const uint8_t* in, size_t remaining,
                      size_t& consumed) {
    const size_t n = d.fixed_size;
    if (n == 0 || n > member_size(d.field) || remaining < n) {
        return 2;
    }
    // If the member is larger than fixed_size, its remaining bytes keep what they held.
    std::memcpy(member(frame, d.field), in, n);
    consumed = n;
    return 0;
}

// The length word holds `length` in its upper 12 bits; a longer frame cannot
// be stated and fails.
int length_word_serialize(const field_descriptor&, const zeq_frame& frame, const uint8_t*, uint8_t* out,
                          size_t limit, size_t& written) {
    if (limit < 2 || frame.length > ZEQ_MAX_FRAME_LENGTH) {
        return 2;
    }
    // Length 40 with tag 3 gives 40 * 16 + 3 = 0x0283. The length test above keeps the product
    // within the 16-bit word.
    const uint16_t word = static_cast<uint16_t>(frame.length * 16 + (frame.length_tag & 0x0F));
    put_be16(out, word);
    written = 2;
    return 0;
}
int length_word_deserialize(const field_descriptor&, zeq_frame& frame, const uint8_t* in, size_t remaining,
                            size_t& consumed) {
    if (remaining < 2) {
        return 2;
    }
    // The reverse split: 0x0283 gives length 40 and tag 3.
    const uint16_t word = get_be16(in);
    frame.length = static_cast<uint16_t>(word >> 4);
    frame.length_tag = static_cast<uint8_t>(word & 0x0F);
    consumed = 2;
    return 0;
}

// The count comes from the u16 member named by the sub-table; the member that
// receives the bytes bounds it, and so does fixed_size when given.
bool counted_capacity(const field_descriptor& d, size_t& capacity) {
    // The sub-table serves as a reference to the count member and is not walked. That member must
    // be two bytes, as read_u16_member copies two.
    if (d.sub_table == nullptr || member_size(d.sub_table[0].field) != 2) {
        return false;
    }
    capacity = member_size(d.field);
    if (d.fixed_size != 0 && d.fixed_size < capacity) {
        capacity = d.fixed_size;
    }
    return capacity > 0;
}

int counted_bytes_serialize(const field_descriptor& d, const zeq_frame& frame, const uint8_t*, uint8_t* out,
                            size_t limit, size_t& written) {
    size_t capacity = 0;
    if (!counted_capacity(d, capacity)) {
        return 2;
    }
    const size_t count = read_u16_member(frame, d.sub_table[0].field);
    // A count that does not fit fails the frame; the data is not cut. A count of 0 passes and
    // writes nothing.
    if (count > capacity || count > limit) {
        return 2;
    }
    std::memcpy(out, member(frame, d.field), count);
    written = count;
    return 0;
}
int counted_bytes_deserialize(const field_descriptor& d, zeq_frame& frame, const uint8_t* in, size_t remaining,
                              size_t& consumed) {
    size_t capacity = 0;
    if (!counted_capacity(d, capacity)) {
        return 2;
    }
    // The count member keeps the value received, so after this return it may state more than the
    // data area was given.
    if (remaining == 0) {
        // A frame that ends right after its fixed fields carries no data,
        // whatever its count says.
        consumed = 0;
        return 0;
    }
    // Read from the frame being decoded, so the table must place the count field before this one.
    const size_t count = read_u16_member(frame, d.sub_table[0].field);
    if (count > capacity || count > remaining) {
        return 2;
    }
    std::memcpy(member(frame, d.field), in, count);
    consumed = count;
    return 0;
}

int record_serialize(const field_descriptor& d, const zeq_frame& frame, const uint8_t* frame_begin, uint8_t* out,
                     size_t limit, size_t& written) {
    if (d.sub_table == nullptr) {
        return 2;
    }
    // The nested walk writes on at out but keeps the outer frame_begin, so a checksum inside the
    // record still covers the frame from its first byte.
    const walk_cursor cursor{.writing = true, .source = &frame, .target = nullptr,
                             .frame_begin = frame_begin, .out = out, .in = nullptr};
    return table_walk(d.sub_table, cursor, limit, written);
}
int record_deserialize(const field_descriptor& d, zeq_frame& frame, const uint8_t* in, size_t remaining,
                       size_t& consumed) {
    if (d.sub_table == nullptr) {
        return 2;
    }
    // No frame_begin is needed: table_walk does not pass it to deserialize functions.
    const walk_cursor cursor{.writing = false, .source = nullptr, .target = &frame,
                             .frame_begin = nullptr, .out = nullptr, .in = in};
    return table_walk(d.sub_table, cursor, remaining, consumed);
}

// Present only when flags bit 0 of the frame is set; covers every byte of the
// frame before it.
int checksum_serialize(const field_descriptor&, const zeq_frame& frame, const uint8_t* frame_begin,
                       uint8_t* out, size_t limit, size_t& written) {
    if ((frame.flags & ZEQ_FLAG_CHECKSUM) == 0) {
        written = 0;
        return 0;
    }
    // The subtraction below needs a start that is not after out, both within one buffer.
    if (limit == 0 || frame_begin == nullptr || out < frame_begin) {
        return 2;
    }
    // Covers what has been written so far: at offset 30 it sums bytes 0 to 29. A field placed
    // after the checksum in the table would not be covered.
    out[0] = zeq_checksum(frame_begin, static_cast<size_t>(out - frame_begin));
    written = 1;
    return 0;
}
int checksum_deserialize(const field_descriptor&, zeq_frame& frame, const uint8_t* in, size_t remaining,
                         size_t& consumed) {
    // The flags must have been decoded by now, so their field has to come earlier in the table.
    if ((frame.flags & ZEQ_FLAG_CHECKSUM) == 0) {
        consumed = 0;
        return 0;
    }
    if (remaining == 0) {
        return 2;
    }
    // Stored as received; no comparison with the computed sum is made here.
    frame.checksum = in[0];
    consumed = 1;
    return 0;
}

}  // namespace

// Both functions of a codec must be set, even for a field used in one direction: table_walk takes
// an entry lacking either as the end of the table.
const field_codec u8_codec{.serialize = number_serialize<1>, .deserialize = number_deserialize<1>};
const field_codec u16_codec{.serialize = number_serialize<2>, .deserialize = number_deserialize<2>};
const field_codec u32_codec{.serialize = number_serialize<4>, .deserialize = number_deserialize<4>};
const field_codec bytes_codec{.serialize = bytes_serialize, .deserialize = bytes_deserialize};
const field_codec length_word_codec{.serialize = length_word_serialize, .deserialize = length_word_deserialize};
const field_codec counted_bytes_codec{.serialize = counted_bytes_serialize,
                                      .deserialize = counted_bytes_deserialize};
const field_codec record_codec{.serialize = record_serialize, .deserialize = record_deserialize};
const field_codec checksum_codec{.serialize = checksum_serialize, .deserialize = checksum_deserialize};

// Runs the codecs from the first descriptor to the terminating entry, with count as the offset of
// the next field. On failure count holds the bytes of the fields before the failing one.
int table_walk(const field_descriptor* table, const walk_cursor& cursor, size_t budget, size_t& count) {
    count = 0;
    int status = 2;  // an empty table fails
    if (table == nullptr) {
        return status;
    }
    for (const field_descriptor* d = table; d->codec != nullptr && d->codec->serialize != nullptr &&
                                            d->codec->deserialize != nullptr;
         ++d) {
        // Cannot wrap, because a codec that reports more than room ends the walk before count
        // grows.
        const size_t room = budget - count;
        size_t n = 0;
        if (cursor.writing) {
            // When writing, a non-zero fixed_size also caps the field: with budget 100 and count
            // 40, fixed_size 16 gives a limit of 16, and 0 gives 60. When reading, the codec gets
            // the whole room and applies fixed_size itself.
            const size_t limit = d->fixed_size != 0 && d->fixed_size < room ? d->fixed_size : room;
            status = d->codec->serialize(*d, *cursor.source, cursor.frame_begin, cursor.out + count, limit, n);
        } else {
            status = d->codec->deserialize(*d, *cursor.target, cursor.in + count, room, n);
        }
        if (status != 0 || n > room) {
            return 2;
        }
        count += n;
    }
    return status;
}

// Builds one request in out, which must hold ZEQ_FRAME_BUFFER_SIZE bytes, since that is the walk's
// budget. length is written on success alone, though out may be partly filled after a failure.
int build_request(uint16_t type, uint32_t leaf_address, const dest_address& dest, uint32_t data_length,
                  const uint8_t* data, uint32_t param_length, const uint8_t* params, uint8_t* out,
                  size_t& length) {
    const field_descriptor* table = nullptr;
    size_t frame_length = 0;
    switch (type) {
        case ZEQ_TYPE_GET:
            table = get_frame_table;
            // For a get, data_length is the size asked for and adds no bytes to the frame.
            frame_length = ZEQ_FIXED_PART_SIZE;
            break;
        case ZEQ_TYPE_SET:
            table = set_frame_table;
            // Not yet validated at this point; the test against the data area below comes before
            // the length is used.
            frame_length = ZEQ_FIXED_PART_SIZE + data_length;
            break;
        case ZEQ_TYPE_GET_PARAMS:
            table = get_params_frame_table;
            frame_length = ZEQ_FIXED_PART_SIZE + 2 + param_length;
            break;
        default:
            return 2;
    }
    if (out == nullptr) {
        return 2;
    }

    // Ties the frame's data area to the constant by which callers limit their data.
    static_assert(sizeof(zeq_frame::data) == ZEQ_MAX_DATA_SIZE);
    // Zeroed, so members not assigned below hold 0 if a table includes them.
    zeq_frame frame{};
    if (type == ZEQ_TYPE_SET) {
        if (data_length > sizeof frame.data || (data_length > 0 && data == nullptr)) {
            return 2;
        }
        if (data_length > 0) {
            std::memcpy(frame.data, data, data_length);
        }
    } else if (type == ZEQ_TYPE_GET_PARAMS) {
        // Parameters travel in the same data area that a set uses for its value, so they share its
        // limit.
        if (param_length > sizeof frame.data || (param_length > 0 && params == nullptr)) {
            return 2;
        }
        if (param_length > 0) {
            std::memcpy(frame.data, params, param_length);
        }
    }
    frame.start = ZEQ_START_BYTE;
    std::memcpy(frame.mac, dest.mac, sizeof frame.mac);
    std::memcpy(frame.tpg, dest.tpg, sizeof frame.tpg);
    frame.flags = ZEQ_REQUEST_FLAGS;
    frame.length = static_cast<uint16_t>(frame_length);
    frame.length_tag = ZEQ_LENGTH_TAG;
    frame.reserved = 0;
    frame.subsystem_id = dest.subsystem_id;
    frame.result = 0;
    frame.type = type;
    // Counts the part after the header, while frame.length counts the header too.
    frame.body_length = static_cast<uint16_t>(frame_length - ZEQ_HEADER_SIZE);
    frame.leaf_address = leaf_address;
    // A requested size is sent as its low 16 bits (-1 asks for 0xFFFF); a
    // set's count is at most the data area.
    frame.data_length = static_cast<uint16_t>(data_length);
    frame.status = 0;
    frame.param_length = static_cast<uint16_t>(param_length);

    const walk_cursor cursor{.writing = true, .source = &frame, .target = nullptr,
                             .frame_begin = out, .out = out, .in = nullptr};
    size_t written = 0;
    if (table_walk(table, cursor, ZEQ_FRAME_BUFFER_SIZE, written) != 0) {
        return 2;
    }
    length = written;
    return 0;
}

// The frame is not cleared first: members the table does not name, or that a failed walk did not
// reach, keep the caller's values.
int decode_frame(const field_descriptor* table, const uint8_t* in, size_t in_length, zeq_frame& frame,
                 size_t& consumed) {
    if (in == nullptr && in_length > 0) {
        return 2;
    }
    static const uint8_t nothing[1] = {0};
    // A null input of length 0 is replaced by a real address, so the walk does no arithmetic on
    // null. The budget stays 0, and a field that needs bytes fails.
    const walk_cursor cursor{.writing = false, .source = nullptr, .target = &frame,
                             .frame_begin = nullptr, .out = nullptr, .in = in != nullptr ? in : nothing};
    return table_walk(table, cursor, in_length, consumed);
}

// Returns the byte that brings the sum to 0 modulo 256: 01 02 FF add up to 0x102, kept as 0x02,
// and give 0xFE. An empty range gives 0.
uint8_t zeq_checksum(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    return static_cast<uint8_t>(0u - sum);
}
