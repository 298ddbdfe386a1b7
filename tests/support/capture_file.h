// Decodes log capture files for tests, written apart from the product's
// writers and from kestrum-logdump: records of 1B AF, the body with 1B
// doubled, 1B B0; the body is seconds and microseconds (u32 little-endian)
// and the message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct capture_entry {
    uint64_t timestamp_us = 0;
    std::vector<uint8_t> message;
    size_t record_length = 0;  // bytes on disk
};

struct capture_contents {
    std::vector<capture_entry> records;  // the whole records, in order
    bool clean = true;                   // nothing but whole records
    size_t partial_tail = 0;             // bytes of a record cut by the end of the file
    std::string problem;                 // the first thing that is wrong, when not clean
};

capture_contents decode_capture(const std::string& bytes);

// The RIF wire framing of a payload, 1B A1 ... 1B B0, as the chip sends a log message.
size_t rif_log_wire_size(const std::vector<uint8_t>& payload);
