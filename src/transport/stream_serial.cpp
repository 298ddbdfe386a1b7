// The serial row: a terminal device of this host, raw 8N1 (platform/serial.h).
#include "transport/byte_stream.h"

namespace {

stream_open_status serial_row_open(byte_stream& stream, const char* path, uint32_t baud_rate, uint32_t,
                                   uint8_t*, size_t, size_t& early_count) {
    early_count = 0;
    switch (serial_open(path, baud_rate, stream.serial, stream.open_error)) {
        case SERIAL_OPENED:
            return STREAM_OPENED;
        case SERIAL_GET_STATE_FAILED:
            return STREAM_GET_STATE_FAILED;
        case SERIAL_SET_STATE_FAILED:
            return STREAM_SET_STATE_FAILED;
        case SERIAL_OPEN_FAILED:
            break;
    }
    return STREAM_OPEN_FAILED;
}

stream_io serial_row_read(byte_stream& stream, uint8_t* destination, size_t capacity, size_t& bytes_read) {
    bytes_read = 0;
    uint32_t waiting = 0;
    if (!serial_bytes_waiting(stream.serial, waiting)) {
        return STREAM_IO_FAILED;
    }
    const size_t wanted = waiting < capacity ? waiting : capacity;
    if (wanted == 0) {
        return STREAM_IO_OK;
    }
    return serial_read(stream.serial, destination, wanted, bytes_read) ? STREAM_IO_OK : STREAM_IO_FAILED;
}

bool serial_row_write_all(byte_stream& stream, const uint8_t* bytes, size_t length, size_t& bytes_written) {
    return serial_write_all(stream.serial, bytes, length, bytes_written);
}

void serial_row_wait_readable(const byte_stream& stream, uint32_t timeout_ms) {
    serial_wait_readable(stream.serial, timeout_ms);
}

bool serial_row_close(byte_stream& stream) {
    return serial_close(stream.serial);
}

int serial_row_descriptor(const byte_stream& stream) {
    return stream.serial.fd;
}

}  // namespace

const byte_stream_ops serial_stream{
    .name = "serial",
    .ignores_bitrate = false,
    .open = serial_row_open,
    .read = serial_row_read,
    .write_all = serial_row_write_all,
    .wait_readable = serial_row_wait_readable,
    .close = serial_row_close,
    .descriptor = serial_row_descriptor,
};

bool stream_is_open(const byte_stream& stream) {
    return stream.ops != nullptr && stream.ops->descriptor(stream) >= 0;
}
