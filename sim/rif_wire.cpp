#include "rif_wire.h"

namespace kestrum_sim {

void rif_append_message(uint8_t kind, const uint8_t* payload, size_t count, std::vector<uint8_t>& out) {
    out.push_back(rif_esc);
    out.push_back(kind);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(payload[i]);
        // Payload 01 1B 02 goes out as 01 1B 1B 02, so a lone ESC inside a message always starts a
        // control pair.
        if (payload[i] == rif_esc) out.push_back(rif_esc);
    }
    out.push_back(rif_esc);
    out.push_back(rif_end);
}

namespace {

void flush_stray(rif_decoder& d, const rif_sink& sink, const char* why) {
    if (d.stray.empty()) return;
    sink.stray(sink.context, d.stray.data(), d.stray.size(), why);
    d.stray.clear();
}

void finish_message(rif_decoder& d, const rif_sink& sink) {
    // The payload is kept through the trailer because wire() needs it again; only now may it be
    // cleared.
    sink.wire(sink.context, d.kind, d.payload, d.payload_count, d.raw.data(), d.raw.size());
    d.raw.clear();
    d.payload_count = 0;
    d.trailer_count = 0;
    d.state = rif_decoder::idle;
}

// The message so far is not delivered: its bytes are reported as stray.
void drop_message(rif_decoder& d, const rif_sink& sink, const char* why) {
    flush_stray(d, sink, "outside messages");
    sink.stray(sink.context, d.raw.data(), d.raw.size(), why);
    d.raw.clear();
    d.payload_count = 0;
    d.state = rif_decoder::idle;
}

void append_payload(rif_decoder& d, const rif_sink& sink, uint8_t byte) {
    if (d.payload_count == rif_max_payload) {
        drop_message(d, sink, "payload over 4096 bytes");
        return;
    }
    d.payload[d.payload_count++] = byte;
}

void feed_byte(rif_decoder& d, uint8_t b, const rif_sink& sink) {
    switch (d.state) {
    case rif_decoder::trailer:
        if (b == 0x00 && d.trailer_count < rif_request_trailer) {
            d.raw.push_back(b);
            if (++d.trailer_count == rif_request_trailer) finish_message(d, sink);
            return;
        }
        // The trailer is optional: any other byte ends the message and is then read afresh.
        // finish_message has set idle, so this goes only one call deep.
        finish_message(d, sink);
        feed_byte(d, b, sink);
        return;
    case rif_decoder::idle:
        if (b == rif_esc) {
            d.state = rif_decoder::escape_at_start;
        } else {
            d.stray.push_back(b);
        }
        return;
    case rif_decoder::escape_at_start:
        if (b == rif_kind_log || b == rif_kind_response) {
            flush_stray(d, sink, "outside messages");
            d.kind = b;
            d.payload_count = 0;
            d.raw.assign({rif_esc, b});
            d.state = rif_decoder::in_message;
        } else if (b == rif_esc) {
            // Only the first ESC is stray; the state stays, since the second may still open a
            // message. 1B 1B A2 gives one stray 1B and a message start.
            d.stray.push_back(rif_esc);
        } else {
            d.stray.push_back(rif_esc);
            d.stray.push_back(b);
            d.state = rif_decoder::idle;
        }
        return;
    case rif_decoder::in_message:
        d.raw.push_back(b);
        if (b == rif_esc) {
            d.state = rif_decoder::escape_in_message;
        } else {
            append_payload(d, sink, b);
        }
        return;
    case rif_decoder::escape_in_message:
        if (b == rif_end) {
            d.raw.push_back(b);
            sink.message(sink.context, d.kind, d.payload, d.payload_count);
            d.state = rif_decoder::trailer;
            d.trailer_count = 0;
        } else if (b == rif_esc) {
            d.raw.push_back(b);
            // Set before the append: if the payload is full, drop_message sets idle, and that must
            // be the state that remains.
            d.state = rif_decoder::in_message;
            append_payload(d, sink, b);
        } else if (b == rif_kind_log || b == rif_kind_response) {
            // The last ESC belongs to the new message. For 1B A2 01 1B A2 the bytes 1B A2 01 are
            // reported as dropped, and raw starts again as 1B A2.
            d.raw.pop_back();
            drop_message(d, sink, "message restarted");
            d.kind = b;
            d.raw.assign({rif_esc, b});
            d.state = rif_decoder::in_message;
        } else {
            d.raw.push_back(b);
            drop_message(d, sink, "unknown escape pair");
        }
        return;
    }
}

}  // namespace

void rif_decoder_feed(rif_decoder& decoder, const uint8_t* bytes, size_t count, const rif_sink& sink) {
    for (size_t i = 0; i < count; ++i) {
        decoder.fed = i + 1;
        feed_byte(decoder, bytes[i], sink);
    }
    if (decoder.state == rif_decoder::trailer) finish_message(decoder, sink);
    flush_stray(decoder, sink, "outside messages");
}

void rif_decoder_reset(rif_decoder& decoder, const rif_sink& sink) {
    if (decoder.state == rif_decoder::trailer) {
        finish_message(decoder, sink);
    } else if (decoder.state != rif_decoder::idle) {
        // In this state the ESC is held only by the state itself, in neither raw nor stray, and
        // would go unreported.
        if (decoder.state == rif_decoder::escape_at_start) decoder.stray.push_back(rif_esc);
        if (!decoder.raw.empty()) drop_message(decoder, sink, "port closed inside a message");
    }
    flush_stray(decoder, sink, "outside messages");
    decoder.state = rif_decoder::idle;
    decoder.payload_count = 0;
    decoder.raw.clear();
}

}  // namespace kestrum_sim
