// The RFC 2217 row (rfc2217://): telnet over TCP. The client offers
// COM-PORT-OPTION and BINARY, waits (at most the time-out) for the server to
// take COM-PORT-OPTION, sets baud rate and 8N1 once and never again, and
// waits for no acknowledgement; every 0xFF of the data is doubled on the way
// out and undoubled on the way in (telnet_codec.h).
#include <cstdio>

#include "common/host_clock.h"
#include "transport/stream_tcp.h"

namespace {

constexpr size_t ESCAPE_CHUNK = 2048;
constexpr size_t OPEN_READ_SIZE = 512;

void set_reason(byte_stream& stream, const char* text) {
    snprintf(stream.reason, sizeof stream.reason, "%s", text);
}

// Reads what waits and decodes it in place; owed answers go out at once.
stream_io read_decoded(byte_stream& stream, uint8_t* destination, size_t capacity, size_t& bytes_read) {
    bytes_read = 0;
    size_t got = 0;
    const stream_io status = tcp_row_read(stream, destination, capacity, got);
    if (status != STREAM_IO_OK) {
        return status;
    }
    uint8_t answer[TELNET_ANSWER_CAPACITY];
    size_t answer_length = 0;
    bytes_read = telnet_decode(stream.telnet, destination, got, answer, answer_length);
    size_t written = 0;
    if (answer_length > 0) {
        (void)tcp_write_all(stream.socket, answer, answer_length, false, written);
    }
    if (stream.telnet.not_telnet) {
        set_reason(stream, "the server sent something that is not telnet");
        return STREAM_IO_LOST;
    }
    return STREAM_IO_OK;
}

// Waits for the server's word on COM-PORT-OPTION; data that comes first is
// kept in early.
stream_open_status await_com_port(byte_stream& stream, uint32_t timeout_ms, uint8_t* early, size_t early_capacity,
                                  size_t& early_count) {
    const uint32_t start = host_monotonic_ms();
    for (;;) {
        uint8_t buffer[OPEN_READ_SIZE];
        size_t got = 0;
        if (read_decoded(stream, buffer, sizeof buffer, got) != STREAM_IO_OK) {
            if (!stream.telnet.not_telnet) {
                set_reason(stream, "the server closed the connection");
            }
            return STREAM_OPEN_FAILED;
        }
        for (size_t i = 0; i < got && early_count < early_capacity; ++i) {
            early[early_count++] = buffer[i];
        }
        if (stream.telnet.com_port_refused) {
            set_reason(stream, "the server refuses RFC 2217 port control (telnet option COM-PORT-OPTION)");
            return STREAM_OPEN_FAILED;
        }
        if (stream.telnet.com_port_agreed) {
            return STREAM_OPENED;
        }
        const uint32_t elapsed = host_monotonic_ms() - start;
        if (elapsed >= timeout_ms) {
            snprintf(stream.reason, sizeof stream.reason, "no telnet answer within %u ms",
                     static_cast<unsigned>(timeout_ms));
            return STREAM_OPEN_FAILED;
        }
        if (got == 0) {
            tcp_row_wait_readable(stream, timeout_ms - elapsed);
        }
    }
}

stream_open_status rfc2217_open(byte_stream& stream, const char*, uint32_t baud_rate, uint32_t timeout_ms,
                                uint8_t* early, size_t early_capacity, size_t& early_count) {
    early_count = 0;
    telnet_client_reset(stream.telnet);
    const stream_open_status connected = tcp_row_connect(stream, timeout_ms);
    if (connected != STREAM_OPENED) {
        return connected;
    }
    uint8_t bytes[64];
    size_t written = 0;
    size_t length = telnet_offer(bytes, sizeof bytes);
    if (!tcp_write_all(stream.socket, bytes, length, false, written)) {
        set_reason(stream, "the server closed the connection");
        (void)tcp_close(stream.socket);
        return STREAM_OPEN_FAILED;
    }
    const stream_open_status agreed = await_com_port(stream, timeout_ms, early, early_capacity, early_count);
    if (agreed != STREAM_OPENED) {
        (void)tcp_close(stream.socket);
        return agreed;
    }
    // Set once; the server's acknowledgements are consumed as they come.
    length = rfc2217_line_settings(baud_rate, bytes, sizeof bytes);
    if (!tcp_write_all(stream.socket, bytes, length, false, written)) {
        set_reason(stream, "the server closed the connection");
        (void)tcp_close(stream.socket);
        return STREAM_OPEN_FAILED;
    }
    stream.reason[0] = '\0';
    return STREAM_OPENED;
}

bool rfc2217_write_all(byte_stream& stream, const uint8_t* bytes, size_t length, size_t& bytes_written) {
    bytes_written = 0;
    while (bytes_written < length) {
        uint8_t escaped[ESCAPE_CHUNK];
        size_t escaped_length = 0;
        const size_t taken =
            telnet_escape(bytes + bytes_written, length - bytes_written, escaped, sizeof escaped, escaped_length);
        const bool more = bytes_written + taken < length;
        size_t sent = 0;
        if (!tcp_write_all(stream.socket, escaped, escaped_length, more, sent)) {
            return false;
        }
        bytes_written += taken;
    }
    return true;
}

}  // namespace

const byte_stream_ops rfc2217_stream{
    .name = "RFC 2217",
    .ignores_bitrate = false,
    .open = rfc2217_open,
    .read = read_decoded,
    .write_all = rfc2217_write_all,
    .wait_readable = tcp_row_wait_readable,
    .close = tcp_row_close,
    .descriptor = tcp_row_descriptor,
};
