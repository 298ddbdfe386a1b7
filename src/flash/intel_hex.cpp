#include "flash/intel_hex.h"

#include <cstring>
#include <strings.h>

#include "common/console.h"

fw_file::~fw_file() {
    if (file != nullptr) {
        fclose(file);
    }
}

uint32_t fw_file_kind_of(const char* path, const char*& extension, bool& recognised) {
    const char* dot = strrchr(path, '.');
    extension = dot != nullptr ? dot : path + strlen(path);
    recognised = true;
    if (dot != nullptr) {
        if (strcasecmp(dot, ".upt") == 0) {
            return FW_FILE_UPT;
        }
        if (strcasecmp(dot, ".hex") == 0) {
            return FW_FILE_HEX;
        }
        if (strcasecmp(dot, ".ihex") == 0) {
            return FW_FILE_IHEX;
        }
    }
    recognised = false;
    return FW_FILE_HEX;
}

bool read_hex_line(FILE* file, char (&line)[HEX_LINE_CAPACITY]) {
    return fgets(line, static_cast<int>(HEX_LINE_CAPACITY), file) != nullptr;
}

int rewind_fw_file(fw_file& file) {
    if (fseek(file.file, 0, SEEK_SET) != 0) {
        return 2;
    }
    clearerr(file.file);
    return 0;
}

int open_fw_file(const char* path, fw_file& out) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        console_printf("Failed to open FW file '%s' \n", path);
        return 2;
    }
    if (out.file != nullptr) {
        fclose(out.file);
    }
    out.file = file;

    const char* extension = nullptr;
    bool recognised = false;
    out.file_kind = fw_file_kind_of(path, extension, recognised);
    if (!recognised) {
        console_printf("Invalid FW file extension - '%s'; HEX format will be used. \n", extension);
    }

    char line[HEX_LINE_CAPACITY];
    uint32_t count = 0;
    while (read_hex_line(file, line)) {
        ++count;
    }
    out.line_count = count;
    // A path that opens but cannot be read (a directory, an I/O error) is a
    // file that cannot be opened.
    if (ferror(file) != 0 || rewind_fw_file(out) != 0) {
        console_printf("Failed to open FW file '%s' \n", path);
        fclose(out.file);
        out.file = nullptr;
        return 2;
    }
    return 0;
}

namespace {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Value of the group of width characters at position, from its leading hex
// digits; 0 when there are none. Positions at or past length read as absent.
uint32_t hex_group(const char* line, size_t length, size_t position, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        if (position + i >= length) {
            break;
        }
        int digit = hex_digit_value(line[position + i]);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

}  // namespace

bool parse_hex_record(const char* line, size_t capacity, hex_record& out) {
    size_t length = strnlen(line, capacity);
    if (length == 0 || line[0] != ':') {
        return false;
    }
    out.byte_count = static_cast<uint8_t>(hex_group(line, length, 1, 2));
    out.address = static_cast<uint16_t>(hex_group(line, length, 3, 4));
    out.record_type = static_cast<uint8_t>(hex_group(line, length, 7, 2));
    size_t i = 0;
    for (; i < out.byte_count; ++i) {
        out.record_data[i] = static_cast<uint8_t>(hex_group(line, length, 9 + 2 * i, 2));
    }
    memset(out.record_data + i, 0, HEX_MAX_RECORD_DATA - i);
    out.record_checksum = static_cast<uint8_t>(hex_group(line, length, 9 + 2 * i, 2));
    return true;
}

hex_read_result read_hex_record(FILE* file, char (&line)[HEX_LINE_CAPACITY], hex_record& record) {
    if (!read_hex_line(file, line)) {
        return HEX_READ_END;
    }
    return parse_hex_record(line, HEX_LINE_CAPACITY, record) ? HEX_READ_RECORD : HEX_READ_NOT_RECORD;
}

uint32_t hex_extended_linear_address(const hex_record& record, uint32_t mask) {
    uint32_t upper = (static_cast<uint32_t>(record.record_data[0]) << 8) | record.record_data[1];
    return (upper & mask) << 16;
}

uint32_t fw_word(const uint8_t* bytes, uint32_t file_kind) {
    if (file_kind == FW_FILE_HEX) {
        return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
               (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    }
    return (static_cast<uint32_t>(bytes[3]) << 24) | (static_cast<uint32_t>(bytes[2]) << 16) |
           (static_cast<uint32_t>(bytes[1]) << 8) | bytes[0];
}
