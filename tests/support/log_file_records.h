// Reads a RIF log capture file back into its records, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct log_record {
    uint32_t seconds;
    uint32_t micros;
    std::vector<uint8_t> message;
};

// Splits bytes into records (1B AF, escaped body of an 8-byte timestamp and
// the message, 1B B0). False with `why` at the first thing that is not one.
bool read_records(const std::string& bytes, std::vector<log_record>& records, std::string& why);
