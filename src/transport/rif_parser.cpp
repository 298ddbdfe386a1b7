#include "transport/rif_parser.h"

#include "transport/rif_log_records.h"
#include "common/console.h"

namespace {

console_out out_of(const rif_receiver& rif) {
    return rif.owner != nullptr ? rif.owner->out : console_out{};
}

bool debug_of(const rif_receiver& rif) {
    return rif.owner != nullptr && rif.owner->flags.debug;
}

// Writes a line composed by compose into the owner's scratch line, or into
// one of its own when the receiver has no port.
template <typename Compose>
void write_line(const rif_receiver& rif, Compose compose) {
    if (rif.owner != nullptr) {
        text_line& line = rif.owner->scratch.line;
        line_reset(line);
        compose(line);
        line_write(rif.owner->out, line);
        return;
    }
    text_line line;
    line_reset(line);
    compose(line);
    line_write(out_of(rif), line);
}

// Appends one byte to the payload. A full payload drops the whole message:
// the stored bytes are listed and the parser goes idle. False on overflow.
bool append_payload(rif_receiver& rif, uint8_t byte) {
    if (rif.payload_len < RIF_PAYLOAD_SIZE) {
        rif.payload[rif.payload_len++] = byte;
        return true;
    }
    write_line(rif, [&rif](text_line& line) {
        line_append(line,
                    "Capacity of RIF payload buffer (%d bytes) was exhaused because RIF packet was too long or "
                    "damaged. The following part of RIF payload (%d bytes) was dropped: ",
                    static_cast<int>(RIF_PAYLOAD_SIZE), static_cast<int>(rif.payload_len));
        if (rif.payload_len > 0) {
            line_append_hex(line, rif.payload, rif.payload_len);
            line_append(line, "\n");
        } else {
            line_append(line, "none\r\n");
        }
    });
    rif.payload_len = 0;
    rif.state = RIF_STATE_IDLE;
    return false;
}

void print_hex_line(const rif_receiver& rif, const char* label, const uint8_t* bytes, size_t count) {
    write_line(rif, [&](text_line& line) {
        line_append(line, "%s", label);
        line_append_hex(line, bytes, count);
        line_append(line, "\n");
    });
}

void deliver_message(rif_receiver& rif) {
    if (rif.kind == RIF_KIND_RESPONSE) {
        for (uint32_t i = 0; i < rif.payload_len; ++i) {
            rif.response[i] = rif.payload[i];
        }
        rif.response_len = rif.payload_len;
        rif.response_ready = 1;
        if (debug_of(rif)) {
            print_hex_line(rif, "Response: ", rif.response, rif.response_len);
        }
    } else {
        rif_log_record_writer(rif, rif.payload, rif.payload_len);
        if (debug_of(rif)) {
            print_hex_line(rif, "RIF Log : ", rif.payload, rif.payload_len);
        }
    }
}

}  // namespace

void rif_parse_byte(rif_receiver& rif, uint8_t byte) {
    if (rif.state >= ESCAPE_STATE_COUNT) {
        out_printf(out_of(rif), "Unknown RIF parser state \n");
        return;
    }
    switch (read_escaped(rif.state, byte, RIF_KINDS)) {
        case ESCAPE_START:
        case ESCAPE_RESTART:
            // A message inside a message drops the first one silently.
            rif.kind = byte;
            rif.payload_len = 0;
            break;
        case ESCAPE_DATA:
            // An overflow leaves the parser idle: the rest of a damaged
            // message is never delivered as a message of its own.
            (void)append_payload(rif, byte);
            break;
        case ESCAPE_END:
            deliver_message(rif);
            rif.payload_len = 0;
            break;
        case ESCAPE_UNKNOWN_PAIR:
            // The parser stays after the escape: the next byte still follows it.
            out_printf(out_of(rif), "Unknown byte sequence inside RIF message: 0x%02X 0x%02X \n", RIF_ESC, byte);
            break;
        default:
            // Bytes between messages are dropped; a repeated escape is a new
            // escape at start, so a stray 1B does not hide the message behind it.
            break;
    }
}

void rif_parse_raw(rif_receiver& rif) {
    // The clamp keeps the index inside raw even when raw_count is larger than the buffer.
    uint32_t end = rif.raw_count < RIF_RAW_SIZE ? rif.raw_count : static_cast<uint32_t>(RIF_RAW_SIZE);
    for (; rif.raw_parsed < end; ++rif.raw_parsed) {
        rif_parse_byte(rif, rif.raw[rif.raw_parsed]);
    }
    rif.raw_parsed = 0;
    rif.raw_count = 0;
}

bool rif_build_request_frame(const uint8_t* request, size_t request_length, uint8_t* out, size_t capacity,
                             size_t& frame_length) {
    frame_length = 0;
    static constexpr uint8_t TRAILER[3] = {0, 0, 0};
    escape_writer writer = escape_begin(out, capacity, RIF_KIND_RESPONSE);
    escape_append(writer, request, request_length);
    escape_end(writer);
    escape_append_raw(writer, TRAILER, sizeof TRAILER);
    if (writer.overflow) {
        return false;
    }
    frame_length = writer.length;
    return true;
}
