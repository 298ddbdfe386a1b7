// Telnet as an RFC 2217 client speaks it: the offer it makes when it
// connects (COM-PORT-OPTION and BINARY), the line settings it sends once the
// server agreed, data with every 0xFF doubled, and the decoding of what the
// server sends: data bytes undoubled, options answered (COM-PORT-OPTION and
// BINARY accepted, every other refused), subnegotiations (the server's
// acknowledgements and its line and modem state notifications) consumed
// without effect. No I/O: the stream row reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t TELNET_IAC = 0xFF;
constexpr uint8_t TELNET_DONT = 0xFE;
constexpr uint8_t TELNET_DO = 0xFD;
constexpr uint8_t TELNET_WONT = 0xFC;
constexpr uint8_t TELNET_WILL = 0xFB;
constexpr uint8_t TELNET_SB = 0xFA;
constexpr uint8_t TELNET_SE = 0xF0;
constexpr uint8_t TELNET_FIRST_COMMAND = 0xF0;  // IAC followed by a lower byte is not telnet
constexpr uint8_t TELNET_BINARY = 0;
constexpr uint8_t TELNET_COM_PORT_OPTION = 44;

// The most answer bytes one decode hands back; later answers of the same
// call are dropped (a server never asks that much at once).
constexpr size_t TELNET_ANSWER_CAPACITY = 96;

// What the client learnt of the server so far, and where the decoder is.
struct telnet_client {
    uint8_t state;         // where in a command the last byte left the decoder
    uint8_t verb;          // WILL, WONT, DO or DONT awaiting its option
    bool com_port_agreed;  // the server said DO COM-PORT-OPTION
    bool com_port_refused; // the server said DONT COM-PORT-OPTION
    bool not_telnet;       // IAC followed by a byte that is no telnet command
    uint8_t refused[2][32]; // options already refused: [0] WONT sent for DO, [1] DONT sent for WILL
};

// A client that has just sent telnet_offer.
void telnet_client_reset(telnet_client& client);

// The bytes a client sends right after connecting: IAC WILL COM-PORT-OPTION,
// IAC WILL BINARY, IAC DO BINARY. Returns their count (at most capacity).
[[nodiscard]] size_t telnet_offer(uint8_t* out, size_t capacity);

// The RFC 2217 line settings: SET-BAUDRATE baud, SET-DATASIZE 8,
// SET-PARITY NONE, SET-STOPSIZE 1, each a subnegotiation with its 0xFF bytes
// doubled. Returns the count (0 when capacity is too small: 48 bytes do).
[[nodiscard]] size_t rfc2217_line_settings(uint32_t baud, uint8_t* out, size_t capacity);

// Decodes count received bytes in place: the data bytes they hold are moved
// to the front of bytes and counted in the result; the answers the client
// owes the server are appended to answer (answer_length grows, at most
// TELNET_ANSWER_CAPACITY). A command cut between two reads is completed by
// the next call.
[[nodiscard]] size_t telnet_decode(telnet_client& client, uint8_t* bytes, size_t count,
                                   uint8_t (&answer)[TELNET_ANSWER_CAPACITY], size_t& answer_length);

// Copies data into out with every 0xFF doubled, as far as out has room for
// whole bytes. Returns the data bytes taken; out_length the bytes written.
[[nodiscard]] size_t telnet_escape(const uint8_t* data, size_t length, uint8_t* out, size_t capacity,
                                   size_t& out_length);
