// The records of a log capture as a pcap file: the classic microsecond
// format, link type USER0 (147), one packet per record stamped with the
// record's own arrival time. A packet holds the record body as the capture
// file stores it, unescaped: seconds and microseconds (u32 little-endian),
// then the message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log_capture_reader.h"

namespace logdump {

constexpr uint32_t LINKTYPE_USER0 = 147;
constexpr size_t PCAP_FILE_HEADER_SIZE = 24;
constexpr size_t PCAP_RECORD_HEADER_SIZE = 16;
// The largest packet record: its header and a body of MAX_BODY bytes.
constexpr size_t PCAP_RECORD_MAX = PCAP_RECORD_HEADER_SIZE + MAX_BODY;

// Writes the 24-byte file header into `out`.
void pcap_file_header(uint8_t (&out)[PCAP_FILE_HEADER_SIZE]);

// Writes the packet record of `record` into `out`; returns its length.
size_t pcap_packet_record(const capture_record& record, uint8_t (&out)[PCAP_RECORD_MAX]);

}  // namespace logdump
