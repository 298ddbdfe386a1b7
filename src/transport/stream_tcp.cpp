// The raw TCP row (socket://): the bytes as they are; the line rate is the
// server's business.
#include "transport/stream_tcp.h"

stream_open_status tcp_row_connect(byte_stream& stream, uint32_t timeout_ms) {
    if (!tcp_connect(stream.address.host, stream.address.port, timeout_ms, stream.socket, stream.reason)) {
        return STREAM_OPEN_FAILED;
    }
    stream.reason[0] = '\0';
    return STREAM_OPENED;
}

stream_io tcp_row_read(byte_stream& stream, uint8_t* destination, size_t capacity, size_t& bytes_read) {
    switch (tcp_read(stream.socket, destination, capacity, bytes_read, stream.reason)) {
        case TCP_READ_OK:
            return STREAM_IO_OK;
        case TCP_READ_CLOSED:
            return STREAM_IO_LOST;
        case TCP_READ_FAILED:
            break;
    }
    return STREAM_IO_FAILED;
}

void tcp_row_wait_readable(const byte_stream& stream, uint32_t timeout_ms) {
    tcp_wait_readable(stream.socket, timeout_ms);
}

bool tcp_row_close(byte_stream& stream) {
    return tcp_close(stream.socket);
}

int tcp_row_descriptor(const byte_stream& stream) {
    return stream.socket.fd;
}

namespace {

stream_open_status raw_open(byte_stream& stream, const char*, uint32_t, uint32_t timeout_ms, uint8_t*, size_t,
                            size_t& early_count) {
    early_count = 0;
    return tcp_row_connect(stream, timeout_ms);
}

bool raw_write_all(byte_stream& stream, const uint8_t* bytes, size_t length, size_t& bytes_written) {
    return tcp_write_all(stream.socket, bytes, length, false, bytes_written);
}

}  // namespace

const byte_stream_ops tcp_stream{
    .name = "TCP",
    .ignores_bitrate = true,
    .open = raw_open,
    .read = tcp_row_read,
    .write_all = raw_write_all,
    .wait_readable = tcp_row_wait_readable,
    .close = tcp_row_close,
    .descriptor = tcp_row_descriptor,
};
