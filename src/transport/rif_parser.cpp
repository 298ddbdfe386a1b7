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
    switch (rif.state) {
        case RIF_STATE_IDLE:
            if (byte == RIF_ESC) {
                rif.state = RIF_STATE_ESCAPE_AT_START;
            }
            break;
        case RIF_STATE_ESCAPE_AT_START:
            if (byte == RIF_KIND_LOG || byte == RIF_KIND_RESPONSE) {
                rif.kind = byte;
                rif.payload_len = 0;
                rif.state = RIF_STATE_IN_MESSAGE;
            } else if (byte != RIF_ESC) {
                // A repeated escape is a new escape at start: a stray 1B on
                // the line does not hide the message behind it.
                rif.state = RIF_STATE_IDLE;
            }
            break;
        case RIF_STATE_IN_MESSAGE:
            if (byte == RIF_ESC) {
                rif.state = RIF_STATE_ESCAPE_IN_MESSAGE;
            } else {
                (void)append_payload(rif, byte);
            }
            break;
        case RIF_STATE_ESCAPE_IN_MESSAGE:
            if (byte == RIF_END) {
                deliver_message(rif);
                rif.payload_len = 0;
                rif.state = RIF_STATE_IDLE;
            } else if (byte == RIF_ESC) {
                // An escaped 1B that overflows leaves the parser idle like any
                // other overflow: the rest of a damaged message is never
                // delivered as a message of its own.
                if (append_payload(rif, byte)) {
                    rif.state = RIF_STATE_IN_MESSAGE;
                }
            } else if (byte == RIF_KIND_LOG || byte == RIF_KIND_RESPONSE) {
                rif.kind = byte;
                rif.payload_len = 0;
                rif.state = RIF_STATE_IN_MESSAGE;
            } else {
                out_printf(out_of(rif), "Unknown byte sequence inside RIF message: 0x%02X 0x%02X \n", RIF_ESC, byte);
            }
            break;
        default:
            out_printf(out_of(rif), "Unknown RIF parser state \n");
            break;
    }
}

void rif_parse_raw(rif_receiver& rif) {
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
    size_t escapes = 0;
    for (size_t i = 0; i < request_length; ++i) {
        escapes += request[i] == RIF_ESC ? 1 : 0;
    }
    size_t total = request_length + escapes + 7;
    if (total > capacity) {
        return false;
    }
    size_t at = 0;
    out[at++] = RIF_ESC;
    out[at++] = RIF_KIND_RESPONSE;
    for (size_t i = 0; i < request_length; ++i) {
        out[at++] = request[i];
        if (request[i] == RIF_ESC) {
            out[at++] = RIF_ESC;
        }
    }
    out[at++] = RIF_ESC;
    out[at++] = RIF_END;
    out[at++] = 0;
    out[at++] = 0;
    out[at++] = 0;
    frame_length = at;
    return true;
}
