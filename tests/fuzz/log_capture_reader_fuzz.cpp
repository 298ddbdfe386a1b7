// Feeds arbitrary bytes to the capture file reader, once whole and once in two
// pieces: no record may claim more than 256 message bytes, offsets never go
// backwards or past the input, the listing line stays within its buffer, and
// how the input is cut into pieces changes nothing that is reported; every
// time style and the pcap packet of a record stay within their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log_capture_reader.h"
#include "pcap_records.h"

namespace {

struct seen {
    std::string events;
    logdump::time_origin origins[4];
    uint64_t last_offset = 0;
    size_t size = 0;
};

void check_offset(seen& s, uint64_t offset) {
    if (offset < s.last_offset || offset >= s.size + 1) abort();
    s.last_offset = offset;
}

void on_record(void* context, const logdump::capture_record& record) {
    seen& s = *static_cast<seen*>(context);
    check_offset(s, record.offset);
    if (record.length > 256 || record.microseconds > 999999) abort();
    char line[2048];
    size_t n = logdump::format_capture_record(record, line, sizeof line);
    if (n >= sizeof line || line[n] != '\0') abort();
    s.events += "R" + std::to_string(record.offset) + ":" + std::string(line, n);
    const logdump::time_style styles[] = {logdump::time_style::utc, logdump::time_style::local,
                                          logdump::time_style::relative, logdump::time_style::delta};
    for (int i = 0; i < 4; ++i) {
        size_t m = logdump::format_capture_record(record, styles[i], s.origins[i], line, sizeof line);
        if (m >= sizeof line || line[m] != '\0' || m == 0 || line[m - 1] != '\n') abort();
    }
    uint8_t packet[logdump::PCAP_RECORD_MAX];
    if (logdump::pcap_packet_record(record, packet) != logdump::PCAP_RECORD_HEADER_SIZE + 8 + record.length) abort();
}

void on_fault(void* context, uint64_t offset, const char* text) {
    seen& s = *static_cast<seen*>(context);
    s.events += "F" + std::to_string(offset) + ":" + text + "\n";
}

std::string run(const uint8_t* data, size_t size, size_t cut) {
    seen s;
    s.size = size;
    logdump::capture_reader reader;
    logdump::capture_sink sink{&s, on_record, on_fault};
    logdump::capture_reader_feed(reader, data, cut, sink);
    logdump::capture_reader_feed(reader, data + cut, size - cut, sink);
    logdump::capture_reader_finish(reader, sink);
    return s.events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t cut = data[0] % size;
    if (run(data, size, 0) != run(data, size, cut)) abort();
    return 0;
}
