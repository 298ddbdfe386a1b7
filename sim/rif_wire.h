// RIF byte framing from the device side: responses and log messages going
// out, requests coming in. Every message is ESC kind, the payload with each
// ESC doubled, ESC END; the host follows each request with three zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrum_sim {

constexpr uint8_t rif_esc = 0x1B;
constexpr uint8_t rif_kind_log = 0xA1;
constexpr uint8_t rif_kind_response = 0xA2;  // also the kind of requests
constexpr uint8_t rif_end = 0xB0;
constexpr size_t rif_max_payload = 4096;
constexpr size_t rif_request_trailer = 3;

// Appends one message: ESC kind, escaped payload, ESC END.
void rif_append_message(uint8_t kind, const uint8_t* payload, size_t count, std::vector<uint8_t>& out);

// What the decoder reports. All members mandatory.
struct rif_sink {
    void* context;
    // A complete message arrived (its trailer may still follow).
    void (*message)(void* context, uint8_t kind, const uint8_t* payload, size_t count);
    // The message's wire bytes, trailer included, once it is complete.
    void (*wire)(void* context, uint8_t kind, const uint8_t* payload, size_t count, const uint8_t* raw,
                 size_t raw_count);
    // Bytes that were not part of a delivered message, with the reason.
    void (*stray)(void* context, const uint8_t* raw, size_t raw_count, const char* why);
};

// Receive state for the bytes the host sends.
struct rif_decoder {
    enum state_t { idle, escape_at_start, in_message, escape_in_message, trailer } state = idle;
    uint8_t kind = 0;
    uint8_t payload[rif_max_payload] = {};
    size_t payload_count = 0;
    std::vector<uint8_t> raw;    // wire bytes of the message being read
    std::vector<uint8_t> stray;  // bytes outside messages, not yet reported
    size_t trailer_count = 0;
    size_t fed = 0;  // bytes of the current rif_decoder_feed call taken so far, the one in hand included
};

// Feeds received bytes; reports every complete message and stray bytes.
// At the end of the call nothing is left pending except a message in progress.
void rif_decoder_feed(rif_decoder& decoder, const uint8_t* bytes, size_t count, const rif_sink& sink);

// Forgets any message in progress (the host closed the port).
void rif_decoder_reset(rif_decoder& decoder, const rif_sink& sink);

}  // namespace kestrum_sim
