// The byte streams a RIF link runs over, one row each: a serial device of
// this host, raw TCP and RFC 2217 (telnet). A row opens, reads what waits,
// writes whole frames, waits for input and closes; the framing, the reply
// wait and every text the user sees are the link's (rif_link.h). A row
// prints nothing: it hands back a status and, for a remote stream, a reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/port_syntax.h"
#include "transport/platform/serial.h"
#include "transport/platform/tcp_socket.h"
#include "transport/telnet_codec.h"

constexpr size_t STREAM_REASON_SIZE = TCP_TEXT_SIZE;

enum stream_open_status {
    STREAM_OPENED = 0,
    STREAM_OPEN_FAILED = 1,       // not there, busy, refused, not resolved, not telnet: see open_error / reason
    STREAM_GET_STATE_FAILED = 2,  // serial: not a terminal, line settings unreadable
    STREAM_SET_STATE_FAILED = 3,  // serial: the driver refused the line settings or the rate
};

enum stream_io {
    STREAM_IO_OK = 0,
    STREAM_IO_FAILED = 1,  // this read failed; the stream may still work
    STREAM_IO_LOST = 2,    // the connection is gone (closed by the server, or not telnet); reason says why
};

// One open (or openable) byte stream: its row, where it leads and the
// descriptors of the rows. Lives in the link's state inside the port.
struct byte_stream {
    const struct byte_stream_ops* ops;  // null until a row is chosen
    stream_address address;             // remote rows: the server
    serial_fd serial;                   // the serial row's descriptor
    socket_fd socket;                   // the remote rows' connection
    telnet_client telnet;               // the RFC 2217 row's view of the server
    int open_error;                     // serial: the system error of a failed open
    char reason[STREAM_REASON_SIZE];    // remote: why the open failed or the connection was lost
};

// What a stream row does. Every member is mandatory.
struct byte_stream_ops {
    const char* name;
    // True for a stream whose line rate is not ours to set (raw TCP).
    bool ignores_bitrate;
    // Opens the stream: a serial row the device at `path` at baud_rate, raw
    // 8N1; a remote row the server of stream.address, connecting within
    // timeout_ms, and setting its line to baud_rate once where it can. Data
    // that arrives while the open waits for the server is put into early
    // (at most early_capacity bytes, early_count of them).
    stream_open_status (*open)(byte_stream& stream, const char* path, uint32_t baud_rate,
                                             uint32_t timeout_ms, uint8_t* early, size_t early_capacity,
                                             size_t& early_count);
    // Reads what waits, at most capacity bytes, without blocking (a serial
    // row asks the driver how many wait and reads exactly those).
    stream_io (*read)(byte_stream& stream, uint8_t* destination, size_t capacity, size_t& bytes_read);
    // Writes all bytes (a telnet row doubles every 0xFF). False on error or
    // time-out; bytes_written counts the caller's bytes that went out.
    bool (*write_all)(byte_stream& stream, const uint8_t* bytes, size_t length, size_t& bytes_written);
    // Blocks until input may wait or timeout_ms passed; never returns at once
    // again and again on a line that has hung up.
    void (*wait_readable)(const byte_stream& stream, uint32_t timeout_ms);
    // Closes. False when the system reports an error.
    bool (*close)(byte_stream& stream);
    // The descriptor to wait on, -1 when closed.
    int (*descriptor)(const byte_stream& stream);
};

extern const byte_stream_ops serial_stream;
extern const byte_stream_ops tcp_stream;
extern const byte_stream_ops rfc2217_stream;

// Indexed by stream_kind.
inline constexpr const byte_stream_ops* stream_rows[] = {
    &serial_stream,
    &tcp_stream,
    &rfc2217_stream,
};
static_assert(sizeof stream_rows / sizeof stream_rows[0] == STREAM_KIND_COUNT,
              "one row per stream kind, in stream_kind order");

// The row of a stream kind (the serial row for a kind without one).
[[nodiscard]] inline const byte_stream_ops& stream_row_of(stream_kind kind) {
    return kind < sizeof stream_rows / sizeof stream_rows[0] ? *stream_rows[kind] : serial_stream;
}

// The stream is open on its row.
[[nodiscard]] bool stream_is_open(const byte_stream& stream);
