/*
 * Parses a byte string in one forward pass, undoing the escapes of a record's body before its
 * timestamp and message are taken apart.
 */
#include "support/log_file_records.h"

bool read_records(const std::string& bytes, std::vector<log_record>& records, std::string& why) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (i + 1 >= bytes.size() || uint8_t(bytes[i]) != 0x1B || uint8_t(bytes[i + 1]) != 0xAF) {
            why = "no record start at " + std::to_string(i);
            return false;
        }
        i += 2;
        std::vector<uint8_t> body;
        bool ended = false;
        while (i < bytes.size()) {
            const uint8_t b = uint8_t(bytes[i]);
            if (b != 0x1B) {
                body.push_back(b);
                ++i;
                continue;
            }
            if (i + 1 >= bytes.size()) break;
            const uint8_t next = uint8_t(bytes[i + 1]);
            i += 2;
            if (next == 0x1B) {
                // A doubled 1B stands for one data byte: 41 1B 1B 42 becomes 41 1B 42.
                body.push_back(0x1B);
            } else if (next == 0xB0) {
                ended = true;
                break;
            } else {
                why = "unknown escape pair in a record";
                return false;
            }
        }
        // Exactly 8 bytes is a valid record with an empty message.
        if (!ended || body.size() < 8) {
            why = "record cut short";
            return false;
        }
        log_record r;
        // Low byte first: 10 27 00 00 gives 0x2710, that is 10000. The cast keeps the top byte's
        // shift out of signed int.
        r.seconds = body[0] | body[1] << 8 | body[2] << 16 | uint32_t(body[3]) << 24;
        r.micros = body[4] | body[5] << 8 | body[6] << 16 | uint32_t(body[7]) << 24;
        r.message.assign(body.begin() + 8, body.end());
        // Records are appended and never cleared, so those read before a failure stay in the
        // caller's vector.
        records.push_back(r);
    }
    return true;
}
