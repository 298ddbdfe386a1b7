// RIF framing from the device side, in-process: escaping on the way out,
// decoding the host's requests with their trailer, stray and broken bytes.
#include <gtest/gtest.h>

#include <string>

#include "hex_bytes.h"
#include "rif_wire.h"

using namespace kestrum_sim;

namespace {

std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    // EXPECT is used because ASSERT cannot return from a function that yields a value. A bad
    // literal therefore marks the test as failed but lets it run on.
    EXPECT_EQ(parse_hex(text, bytes), 0) << text;
    return bytes;
}

// Everything the decoder reported, as text: "message A2 0102" , "wire A2 ...", "stray ... (why)".
struct recorder {
    // One list for all three callbacks keeps the order between them, which the tests compare along
    // with the contents.
    std::vector<std::string> events;
    static void message(void* c, uint8_t kind, const uint8_t* p, size_t n) {
        static_cast<recorder*>(c)->events.push_back("message " + to_hex(&kind, 1) + " " + to_hex(p, n));
    }
    // The payload is skipped here because message() already records it; this event is for the raw
    // bytes, escapes and marks included.
    static void wire(void* c, uint8_t kind, const uint8_t*, size_t, const uint8_t* raw, size_t raw_n) {
        static_cast<recorder*>(c)->events.push_back("wire " + to_hex(&kind, 1) + " " + to_hex(raw, raw_n));
    }
    static void stray(void* c, const uint8_t* raw, size_t n, const char* why) {
        static_cast<recorder*>(c)->events.push_back("stray " + to_hex(raw, n) + " (" + why + ")");
    }
    // The sink carries a pointer to this recorder, so the recorder must stay alive and in place
    // while the decoder is being fed.
    rif_sink sink() { return {this, message, wire, stray}; }
};

}  // namespace

TEST(RifWire, ResponsesAndLogsDoubleEveryEscape) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> payload = hex("011B021B1B");
    rif_append_message(rif_kind_response, payload.data(), payload.size(), out);
    // The payload's three 1B bytes are doubled, turning 5 bytes into 8, and the start and end
    // marks make 12. A device message has no zero trailer, unlike a host request.
    EXPECT_EQ(to_hex(out.data(), out.size()), "1BA2011B1B021B1B1B1B1BB0");
    // rif_append_message adds to what is already in out, so the first message has to be cleared
    // away.
    out.clear();
    rif_append_message(rif_kind_log, payload.data(), 0, out);
    EXPECT_EQ(to_hex(out.data(), out.size()), "1BA11BB0");
}

TEST(RifWire, DecodesRequests) {
    struct row {
        const char* what;
        std::vector<std::string> reads;  // bytes as they arrive, one read each
        std::vector<std::string> events;
    };
    // Trailer zeros count as part of the message when they arrive in the same read as the end
    // mark: 2 + 12 + 2 + 3 gives the 19 bytes of the second row. In the split request they come
    // one read later and are reported as stray. That row also cuts an escape pair in half between
    // two reads.
    const row rows[] = {
        {"a request with escaped 0x1B bytes and its trailer",
         {"1BA2011B1B021B1B1BB0000000"},
         {"message A2 011B021B", "wire A2 1BA2011B1B021B1B1BB0000000"}},
        {"the 10-byte request with two 0x1B bytes, 19 bytes on the wire",
         {"1BA2" "7E1B1B00001B1B0000000000" "1BB0" "000000"},
         {"message A2 7E1B00001B0000000000", "wire A2 1BA27E1B1B00001B1B00000000001BB0000000"}},
        {"bytes before a message are stray; the message still counts",
         {"551BA2011BB0000000"},
         {"stray 55 (outside messages)", "message A2 01", "wire A2 1BA2011BB0000000"}},
        {"a request split across reads",
         {"1BA201", "1B", "1B02", "1BB0", "000000"},
         {"message A2 011B02", "wire A2 1BA2011B1B021BB0", "stray 000000 (outside messages)"}},
        {"ESC A2 inside a message starts a new one",
         {"1BA201021BA2031BB0000000"},
         {"stray 1BA20102 (message restarted)", "message A2 03", "wire A2 1BA2031BB0000000"}},
        {"an unknown escape pair drops the message",
         {"1BA201021B411BB0"},
         {"stray 1BA201021B41 (unknown escape pair)", "stray 1BB0 (outside messages)"}},
        {"a log message from the host is reported with its kind",
         {"1BA1AB1BB0"},
         {"message A1 AB", "wire A1 1BA1AB1BB0"}},
    };
    for (const row& r : rows) {
        recorder rec;
        // The decoder is new for each row but shared by the row's reads, since a half-received
        // message or escape has to survive from one feed to the next.
        rif_decoder decoder;
        for (const std::string& read : r.reads) {
            std::vector<uint8_t> bytes = hex(read);
            rif_decoder_feed(decoder, bytes.data(), bytes.size(), rec.sink());
        }
        EXPECT_EQ(rec.events, r.events) << r.what;
    }
}

TEST(RifWire, PayloadOver4096BytesIsDropped) {
    recorder rec;
    rif_decoder decoder;
    std::vector<uint8_t> bytes = {0x1B, 0xA2};
    bytes.insert(bytes.end(), 4097, 0x11);
    bytes.insert(bytes.end(), {0x1B, 0xB0});
    rif_decoder_feed(decoder, bytes.data(), bytes.size(), rec.sink());
    // The 4097th byte breaks the limit and the message is dropped as stray. The decoder is then
    // outside any message, so the end mark that follows becomes a second stray event.
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_NE(rec.events[0].find("(payload over 4096 bytes)"), std::string::npos);
    EXPECT_EQ(rec.events[1], "stray 1BB0 (outside messages)");
    // Exactly 4096 bytes still make a message.
    rec.events.clear();
    // The same decoder is used again, so this also checks that it recovers after a dropped
    // message.
    bytes = {0x1B, 0xA2};
    bytes.insert(bytes.end(), 4096, 0x22);
    bytes.insert(bytes.end(), {0x1B, 0xB0});
    rif_decoder_feed(decoder, bytes.data(), bytes.size(), rec.sink());
    ASSERT_EQ(rec.events.size(), 2u);
    // Each payload byte prints as two hex digits, so 4096 bytes give 8192 characters after the
    // prefix.
    EXPECT_EQ(rec.events[0].size(), std::string("message A2 ").size() + 8192);
}
