#include "flash/intel_hex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <strings.h>

#include "flash/flash_report.h"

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

namespace {

// Takes the next bytes of the file into its buffer. False at the end of the
// file or on a read error.
bool refill(fw_file& file) {
    file.position = 0;
    file.filled = file.file != nullptr ? fread(file.buffer, 1, sizeof file.buffer, file.file) : 0;
    return file.filled > 0;
}

// Reads one line into file.line without its LF: its first HEX_LINE_CAPACITY - 1
// characters are kept, the rest is passed over. False when nothing is left.
bool read_line(fw_file& file) {
    size_t length = 0;
    bool any = false;
    for (;;) {
        if (file.position == file.filled && !refill(file)) {
            break;
        }
        any = true;
        const char* start = file.buffer + file.position;
        const size_t available = file.filled - file.position;
        const char* line_end = static_cast<const char*>(memchr(start, '\n', available));
        const size_t take = line_end != nullptr ? static_cast<size_t>(line_end - start) : available;
        const size_t room = HEX_LINE_CAPACITY - 1 - length;
        const size_t copy = take < room ? take : room;
        memcpy(file.line + length, start, copy);
        length += copy;
        file.position += take + (line_end != nullptr ? 1 : 0);
        file.bytes_read += take + (line_end != nullptr ? 1 : 0);
        if (line_end != nullptr) {
            break;
        }
    }
    file.line[length] = '\0';
    file.line_length = length;
    if (any) {
        ++file.line_number;
    }
    return any;
}

// Empty, or only spaces and line ends.
bool is_blank(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != ' ' && text[i] != '\r') {
            return false;
        }
    }
    return true;
}

constexpr std::array<int8_t, 256> HEX_DIGIT_VALUES = [] {
    std::array<int8_t, 256> values{};
    for (int8_t& v : values) {
        v = -1;
    }
    for (int c = '0'; c <= '9'; ++c) {
        values[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        values[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
        values[static_cast<size_t>(c - 'A' + 'a')] = static_cast<int8_t>(c - 'A' + 10);
    }
    return values;
}();

inline uint8_t digit(char c) {
    return static_cast<uint8_t>(HEX_DIGIT_VALUES[static_cast<uint8_t>(c)]);
}

// The byte of the two digits at text.
inline uint8_t hex_byte(const char* text) {
    return static_cast<uint8_t>((digit(text[0]) << 4) | digit(text[1]));
}

constexpr char FAULT_TEXTS[][56] = {
    "",
    "not an Intel HEX record",
    "not a hexadecimal digit",
    "record length does not match the line",
    "checksum mismatch",
    "unknown record type",
    "records out of address order share a 4-byte word",
    "record runs past the end of its segment",
};

// The words that a run of data holds only in part. A run is what the
// programming engine gathers as one: records that each start where the run's
// data ends or inside its last word. The engine fills the rest of such a word
// with the erased value, so two runs holding parts of one word would each
// cover the other's bytes; that happens only when records are out of
// address order. Sorted by word; when more are noted than it holds, any
// later word below the highest noted (or at it, from another run) is
// refused, as it cannot be told apart.
constexpr size_t PARTIAL_WORDS_CAPACITY = 8192;

struct partial_word {
    uint32_t word;
    uint32_t run;
};

struct word_runs {
    uint32_t base = 0;     // base address of the records that follow
    bool segment = false;  // the base is an extended segment address
    uint32_t run = 0;      // the current run, from 1; 0 before the first data
    uint32_t next = 0;     // end of the current run's data
    uint32_t highest = 0;  // the highest word noted
    uint32_t highest_run = 0;  // the run that noted it
    size_t count = 0;
    bool overflowed = false;
    partial_word words[PARTIAL_WORDS_CAPACITY];
};

constexpr uint32_t WORD_MASK = ~uint32_t{3};

// Notes that the current run holds part of word. False when another run
// holds part of it too.
bool note_partial_word(word_runs& runs, uint32_t word) {
    partial_word* begin = runs.words;
    partial_word* end = begin + runs.count;
    partial_word* at = std::lower_bound(begin, end, word, [](const partial_word& p, uint32_t w) { return p.word < w; });
    if (at != end && at->word == word) {
        return at->run == runs.run;
    }
    if (runs.overflowed && (word < runs.highest || (word == runs.highest && runs.highest_run != runs.run))) {
        return false;
    }
    if (runs.count == PARTIAL_WORDS_CAPACITY) {
        runs.overflowed = true;
    } else {
        memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof *at);
        *at = partial_word{word, runs.run};
        ++runs.count;
    }
    if (word >= runs.highest) {
        runs.highest = word;
        runs.highest_run = runs.run;
    }
    return true;
}

// Ends the current run at the end of its data.
bool close_run(word_runs& runs) {
    return runs.run == 0 || runs.next % 4 == 0 || note_partial_word(runs, runs.next & WORD_MASK);
}

// One data record of at least one byte, with the engine's continuation
// rule. False when it makes two runs share a word.
bool note_data_words(word_runs& runs, const hex_record& record) {
    const uint32_t start = runs.base + record.address;
    const uint32_t open_end = (runs.next + 3) & WORD_MASK;
    const bool continues =
        runs.run != 0 && (start == runs.next || (start + 4 >= open_end && start < open_end));
    if (!continues) {
        if (!close_run(runs)) {
            return false;
        }
        ++runs.run;
        runs.next = start;
        if (start % 4 != 0 && !note_partial_word(runs, start & WORD_MASK)) {
            return false;
        }
    } else if (start > runs.next && !note_partial_word(runs, start & WORD_MASK)) {
        return false;  // a gap inside the run's last word
    }
    const uint32_t end = start + record.byte_count;
    if (end > runs.next) {
        runs.next = end;
    }
    return true;
}

// One record, with the engine's continuation rule: the fault when it makes
// two runs share a word, or runs past the end of its segment.
hex_fault note_record_words(word_runs& runs, const hex_record& record) {
    if (hex_sets_base_address(record)) {
        runs.base = hex_base_address(record, HEX_ELA_MASK_64MIB);
        runs.segment = record.record_type == HEX_RECORD_EXTENDED_SEGMENT_ADDRESS;
        return HEX_FAULT_NONE;
    }
    if (record.record_type == HEX_RECORD_END_OF_FILE) {
        return close_run(runs) ? HEX_FAULT_NONE : HEX_FAULT_SHARED_WORD;
    }
    if (record.record_type != HEX_RECORD_DATA || record.byte_count == 0) {
        return HEX_FAULT_NONE;
    }
    if (runs.segment && record.address + record.byte_count > 0x10000) {
        return HEX_FAULT_SEGMENT_END;
    }
    return note_data_words(runs, record) ? HEX_FAULT_NONE : HEX_FAULT_SHARED_WORD;
}

}  // namespace

int rewind_fw_file(fw_file& file) {
    file.position = 0;
    file.filled = 0;
    file.line_number = 0;
    file.bytes_read = 0;
    file.ended = false;
    file.fault = HEX_FAULT_NONE;
    file.line[0] = '\0';
    file.line_length = 0;
    if (fseek(file.file, 0, SEEK_SET) != 0) {
        return 2;
    }
    clearerr(file.file);
    return 0;
}

int open_fw_file(const char* path, fw_file& out, const flash_report& report) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        report_note(report, {.kind = FLASH_NOTE_FILE_NOT_OPENED, .path = path});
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
        report_note(report, {.kind = FLASH_NOTE_UNKNOWN_EXTENSION, .text = extension});
    }

    // Every line end counts a line, and so does a last line without one.
    uint32_t count = 0;
    uint64_t bytes = 0;
    char last = '\n';
    out.position = 0;
    out.filled = 0;
    while (refill(out)) {
        bytes += out.filled;
        const char* at = out.buffer;
        const char* end = out.buffer + out.filled;
        while (const char* line_end = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)))) {
            ++count;
            at = line_end + 1;
        }
        last = out.buffer[out.filled - 1];
    }
    if (last != '\n') {
        ++count;
    }
    out.line_count = count;
    out.byte_count = bytes;
    // A path that opens but cannot be read (a directory, an I/O error) is a
    // file that cannot be opened.
    if (ferror(file) != 0 || rewind_fw_file(out) != 0) {
        report_note(report, {.kind = FLASH_NOTE_FILE_NOT_OPENED, .path = path});
        fclose(out.file);
        out.file = nullptr;
        return 2;
    }
    return 0;
}

hex_fault parse_hex_text(const char* text, size_t length, hex_record& out) {
    if (length == 0 || text[0] != ':') {
        return HEX_FAULT_NOT_RECORD;
    }
    for (size_t i = 1; i < length; ++i) {
        if (HEX_DIGIT_VALUES[static_cast<uint8_t>(text[i])] < 0) {
            return HEX_FAULT_NOT_HEX_DIGIT;
        }
    }
    const size_t digits = length - 1;
    if (digits < 10 || digits % 2 != 0) {
        return HEX_FAULT_LENGTH;
    }
    const uint8_t count = hex_byte(text + 1);
    if (digits != 10 + 2 * static_cast<size_t>(count)) {
        return HEX_FAULT_LENGTH;
    }
    const uint8_t high = hex_byte(text + 3);
    const uint8_t low = hex_byte(text + 5);
    out.byte_count = count;
    out.address = static_cast<uint16_t>((high << 8) | low);
    out.record_type = hex_byte(text + 7);
    uint32_t sum = count + high + low + out.record_type;
    const char* at = text + 9;
    for (size_t i = 0; i < count; ++i, at += 2) {
        out.record_data[i] = hex_byte(at);
        sum += out.record_data[i];
    }
    memset(out.record_data + count, 0, HEX_MAX_RECORD_DATA - count);
    out.record_checksum = hex_byte(at);
    sum += out.record_checksum;
    if ((sum & 0xFF) != 0) {
        return HEX_FAULT_CHECKSUM;
    }
    if (out.record_type > HEX_RECORD_START_LINEAR_ADDRESS) {
        return HEX_FAULT_UNKNOWN_TYPE;
    }
    return HEX_FAULT_NONE;
}

bool parse_hex_record(const char* line, size_t capacity, hex_record& out) {
    size_t length = strnlen(line, capacity);
    if (length > 0 && line[length - 1] == '\n') {
        --length;
    }
    if (length > 0 && line[length - 1] == '\r') {
        --length;
    }
    return parse_hex_text(line, length, out) == HEX_FAULT_NONE;
}

hex_read_result read_hex_record(fw_file& file, hex_record& record) {
    if (file.ended) {
        return HEX_READ_END;
    }
    for (;;) {
        if (!read_line(file)) {
            return HEX_READ_END;
        }
        size_t length = file.line_length;
        if (length > 0 && file.line[length - 1] == '\r') {
            file.line[--length] = '\0';
            file.line_length = length;
        }
        if (is_blank(file.line, length)) {
            continue;
        }
        const hex_fault fault = parse_hex_text(file.line, length, record);
        if (fault != HEX_FAULT_NONE) {
            file.fault = fault;
            file.fault_type = record.record_type;
            return HEX_READ_NOT_RECORD;
        }
        if (record.record_type == HEX_RECORD_END_OF_FILE) {
            file.ended = true;
        }
        return HEX_READ_RECORD;
    }
}

void describe_hex_fault(hex_fault fault, uint8_t type, char* text, size_t size) {
    const size_t index = fault < sizeof FAULT_TEXTS / sizeof FAULT_TEXTS[0] ? static_cast<size_t>(fault) : 0;
    if (fault == HEX_FAULT_UNKNOWN_TYPE) {
        snprintf(text, size, "%s 0x%02X", FAULT_TEXTS[index], type);
    } else {
        snprintf(text, size, "%s", FAULT_TEXTS[index]);
    }
}

int check_fw_file(const char* path, const flash_report& report) {
    if (path == nullptr) {
        return 0;
    }
    // On the stack: a function-local static of this type would pull the C++
    // runtime's guard and exception code into the program.
    fw_file file;
    file.file = fopen(path, "r");
    if (file.file == nullptr || rewind_fw_file(file) != 0) {
        return 0;  // reported when the command opens the file
    }
    hex_record record;
    word_runs runs;
    int status = 0;
    for (;;) {
        const hex_read_result read = read_hex_record(file, record);
        if (read == HEX_READ_RECORD) {
            file.fault = note_record_words(runs, record);
            if (file.fault == HEX_FAULT_NONE) {
                if (file.ended) {
                    break;
                }
                continue;
            }
        }
        if (file.fault != HEX_FAULT_NONE) {
            report_note(report, {.kind = FLASH_NOTE_IMAGE_LINE_FAULT,
                                 .count = file.line_number,
                                 .record_type = file.fault_type,
                                 .fault = file.fault,
                                 .path = path});
            status = 2;
        } else if (ferror(file.file) == 0) {
            report_note(report, {.kind = FLASH_NOTE_IMAGE_WITHOUT_END, .path = path});
            status = 2;
        }
        break;
    }
    fclose(file.file);
    file.file = nullptr;
    return status;
}

uint32_t hex_extended_linear_address(const hex_record& record, uint32_t mask) {
    uint32_t upper = (static_cast<uint32_t>(record.record_data[0]) << 8) | record.record_data[1];
    return (upper & mask) << 16;
}

bool hex_sets_base_address(const hex_record& record) {
    return record.record_type == HEX_RECORD_EXTENDED_SEGMENT_ADDRESS ||
           record.record_type == HEX_RECORD_EXTENDED_LINEAR_ADDRESS;
}

uint32_t hex_base_address(const hex_record& record, uint32_t linear_mask) {
    if (record.record_type == HEX_RECORD_EXTENDED_SEGMENT_ADDRESS) {
        const uint32_t segment = (static_cast<uint32_t>(record.record_data[0]) << 8) | record.record_data[1];
        return segment << 4;
    }
    return hex_extended_linear_address(record, linear_mask);
}

uint32_t fw_word(const uint8_t* bytes, uint32_t file_kind) {
    if (file_kind == FW_FILE_HEX) {
        return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
               (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    }
    return (static_cast<uint32_t>(bytes[3]) << 24) | (static_cast<uint32_t>(bytes[2]) << 16) |
           (static_cast<uint32_t>(bytes[1]) << 8) | bytes[0];
}
