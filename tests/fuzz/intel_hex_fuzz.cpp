// Intel HEX records and line reads: any bytes as one line (exactly sized, no
// terminator, so a read past the end is caught) and as a file read record by
// record, faults and all.
#include <cstdint>
#include <cstring>
#include <memory>

#include "flash/intel_hex.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The line exactly as long as the input, without a NUL.
    std::unique_ptr<char[]> line(new char[size > 0 ? size : 1]);
    memcpy(line.get(), data, size);
    hex_record record;
    if (size > 0 && parse_hex_record(line.get(), size, record)) {
        volatile uint32_t sum = record.byte_count + record.address + record.record_type + record.record_checksum;
        for (size_t i = 0; i < HEX_MAX_RECORD_DATA; ++i) {
            sum = sum + record.record_data[i];
        }
    }

    fuzz_file input(data, size, FW_FILE_HEX);
    if (!input.ok()) {
        return 0;
    }
    for (;;) {
        const hex_read_result read = read_hex_record(input.file, record);
        if (read == HEX_READ_END) {
            break;
        }
        if (read == HEX_READ_NOT_RECORD) {
            char fault[64];
            describe_hex_fault(input.file.fault, input.file.fault_type, fault, sizeof fault);
            continue;
        }
        if (input.file.line_length >= HEX_LINE_CAPACITY) __builtin_trap();
        if (hex_sets_base_address(record)) {
            (void)hex_base_address(record, HEX_ELA_MASK_64MIB);
        }
    }
    return 0;
}
