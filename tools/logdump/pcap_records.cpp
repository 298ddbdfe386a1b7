/*
 * Builds the pcap file header and packet records byte by byte into buffers of the caller's, so the
 * output is little-endian on any machine and no struct padding gets in.
 */
#include "pcap_records.h"

#include <cstring>

namespace logdump {

namespace {

void put_le32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void pcap_file_header(uint8_t (&out)[PCAP_FILE_HEADER_SIZE]) {
    put_le32(out, 0xA1B2C3D4);  // microsecond timestamps, this byte order
    put_le16(out + 4, 2);       // format version 2.4
    put_le16(out + 6, 4);
    put_le32(out + 8, 0);       // times are UTC
    put_le32(out + 12, 0);
    put_le32(out + 16, MAX_BODY);  // snapshot length: every body whole
    put_le32(out + 20, LINKTYPE_USER0);
}

size_t pcap_packet_record(const capture_record& record, uint8_t (&out)[PCAP_RECORD_MAX]) {
    // A message is cut to 256 bytes, which keeps the packet within PCAP_RECORD_MAX.
    const size_t message = record.length <= MAX_BODY - 8 ? record.length : MAX_BODY - 8;
    // A 5-byte message gives a body of 13 and a returned length of 29.
    const uint32_t body = static_cast<uint32_t>(8 + message);
    put_le32(out, record.seconds);
    put_le32(out + 4, record.microseconds);
    put_le32(out + 8, body);
    // Captured and original length are equal.
    put_le32(out + 12, body);
    put_le32(out + 16, record.seconds);
    put_le32(out + 20, record.microseconds);
    if (message > 0) std::memcpy(out + 24, record.message, message);
    return PCAP_RECORD_HEADER_SIZE + body;
}

}  // namespace logdump
