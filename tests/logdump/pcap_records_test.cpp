// The pcap form of capture records: the file header and one packet per
// record, byte for byte.
#include "pcap_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns each pair of hex digits into one byte, so expected values can be written as one string
// literal per field. A single digit left at the end is ignored.
std::vector<uint8_t> bytes_of(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(PcapRecords, FileHeaderNamesUser0) {
    uint8_t header[logdump::PCAP_FILE_HEADER_SIZE];
    logdump::pcap_file_header(header);
    // The fields are little-endian: 08010000 is 0x108, or 264, the 8-byte timestamp plus the
    // largest message of 256 bytes, and 93000000 is link type 147, USER0.
    EXPECT_EQ(bytes_of("D4C3B2A1" "0200" "0400" "00000000" "00000000" "08010000" "93000000"),
              std::vector<uint8_t>(header, header + sizeof header));
}

TEST(PcapRecords, PacketIsTheRecordBodyStampedWithItsTime) {
    const uint8_t message[] = {0x01, 0x1B, 0x02};
    // 2024-01-01T00:00:00.500000Z
    logdump::capture_record record{0, 0x65920080u, 500000u, message, sizeof message};
    uint8_t packet[logdump::PCAP_RECORD_MAX];
    size_t n = logdump::pcap_packet_record(record, packet);
    // The time appears twice, in the packet header and at the front of the body. Both lengths are
    // 0B, 8 + 3 bytes, and the 1B in the message is not doubled as it is in a capture.
    EXPECT_EQ(bytes_of("80009265" "20A10700" "0B000000" "0B000000" "80009265" "20A10700" "011B02"),
              std::vector<uint8_t>(packet, packet + n));
}

TEST(PcapRecords, EmptyAndLargestMessages) {
    std::vector<uint8_t> message(256, 0x41);
    for (size_t length : {size_t{0}, size_t{256}}) {
        logdump::capture_record record{0, 1, 2, message.data(), length};
        uint8_t packet[logdump::PCAP_RECORD_MAX];
        EXPECT_EQ(16u + 8u + length, logdump::pcap_packet_record(record, packet));
        // The length is little-endian, so for 256 message bytes it reads 08 | 01 << 8, which is
        // 264.
        EXPECT_EQ(8u + length, packet[8] | packet[9] << 8);
    }
}

}  // namespace
