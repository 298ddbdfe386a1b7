#include "front_end/option_parser.h"

#include <strings.h>

#include <cstdint>

#include "common/console.h"
#include "front_end/hex_bytes.h"
#include "front_end/integer_pair.h"
#include "front_end/leaf_address.h"
#include "front_end/number_words.h"

namespace {

constexpr int32_t DEFAULT_INTERVAL_MS = 20;
constexpr int32_t DEFAULT_FILE_SIZE = 20 * 1024 * 1024;
constexpr int32_t MAX_TIMEOUT_MS = 60000;
constexpr uint32_t LOG_LEAF = 0x00011007;
constexpr uint32_t LOG_HISTORY_LEAF = 0x0001070A;
// Starts at 1 because 0 in log_source means that no source was given.
enum : int32_t { LOG_SOURCE_RIF = 1, LOG_SOURCE_LEAF = 2 };

// Stores an option; `value` is null for options without one. Returns 0 or 2
// after printing the value's own messages.
using option_apply = int (*)(const char* value, parsed_request& request);

struct option_entry {
    const char* name;
    bool takes_value;
    option_apply apply;
};

// A non-negative count of units scaled to the 32-bit field; values that do not
// fit are clamped to the field's maximum.
int32_t scale_clamped(int32_t units, int32_t factor) {
    // The product is formed in 64 bits, so it cannot overflow before the comparison: 3000000
    // seconds times 1000 is 3000000000, which becomes 2147483647.
    int64_t scaled = int64_t{units} * factor;
    return scaled > INT32_MAX ? INT32_MAX : static_cast<int32_t>(scaled);
}

int apply_debug(const char*, parsed_request& r) {
    r.debug = 1;
    return 0;
}

int apply_nosend(const char*, parsed_request& r) {
    r.nosend = 1;
    return 0;
}

int apply_report_file(const char* value, parsed_request& r) {
    r.report_file = value;
    return 0;
}

int apply_rif_log_file(const char* value, parsed_request& r) {
    r.rif_log = 1;
    r.rif_log_file = value;
    return 0;
}

int apply_duration(const char* value, parsed_request& r) {
    int32_t seconds = read_decimal_i32(value);
    // Every negative number becomes -1, the mark for no time limit; 60 becomes 60000 and 0 stays
    // 0.
    r.duration_ms = seconds < 0 ? -1 : scale_clamped(seconds, 1000);
    return 0;
}

int apply_file_size(const char* value, parsed_request& r) {
    int32_t kilobytes = read_decimal_i32(value);
    // Only a negative size selects the default of 20971520 bytes; 0 is stored as 0.
    r.file_size = kilobytes < 0 ? DEFAULT_FILE_SIZE : scale_clamped(kilobytes, 1024);
    return 0;
}

int apply_interval(const char* value, parsed_request& r) {
    int32_t interval = read_decimal_i32(value);
    // Zero, which is also what a word without digits reads as, selects 20 ms; negative numbers are
    // stored unchanged.
    r.interval_ms = interval == 0 ? DEFAULT_INTERVAL_MS : interval;
    return 0;
}

int apply_count(const char* value, parsed_request& r) {
    r.count = read_decimal_i32(value);
    return 0;
}

int apply_interrupt_pin(const char* value, parsed_request& r) {
    r.interrupt_pin = read_decimal_i32(value);
    return 0;
}

int apply_block_size(const char* value, parsed_request& r) {
    r.block_size = read_decimal_i32(value);
    return 0;
}

int apply_source(const char* value, parsed_request& r) {
    if (strcasecmp(value, "rif") == 0) {
        r.log_source = LOG_SOURCE_RIF;
        return 0;
    }
    // The address goes into a local first, so a word that does not convert leaves log_source and
    // log_leaf as they were. The two names are tried before the address, and "rif" returns earlier
    // without touching log_leaf.
    uint32_t leaf = 0;
    if (strcasecmp(value, "leaf") == 0) {
        leaf = LOG_LEAF;
    } else if (strcasecmp(value, "leafhist") == 0) {
        leaf = LOG_HISTORY_LEAF;
    } else if (read_leaf_address(value, leaf) != 0) {
        return 2;
    }
    r.log_source = LOG_SOURCE_LEAF;
    r.log_leaf = leaf;
    return 0;
}

int apply_config(const char* value, parsed_request& r) {
    size_t count = 0;
    if (read_hex_bytes(value, sizeof r.config, r.config, count) != 0) {
        return 2;
    }
    // The length is set only after the whole word has converted; sizeof r.config limits it to 440
    // bytes.
    r.config_len = count;
    return 0;
}

int apply_output(const char* value, parsed_request& r) {
    r.output_given = 1;
    r.output_file = value;
    return 0;
}

int apply_bitrate(const char* value, parsed_request& r) {
    r.bitrate = read_decimal_i32(value);
    return 0;
}

// /timeout: the exchange time-out in milliseconds, 1 to 60000.
int apply_timeout(const char* value, parsed_request& r) {
    const int32_t timeout = read_decimal_i32(value);
    if (timeout < 1 || timeout > MAX_TIMEOUT_MS) {
        return 2;
    }
    r.timeout_ms = timeout;
    return 0;
}

int apply_eprom_leaf_address(const char* value, parsed_request& r) {
    return read_leaf_address(value, r.eprom_leaf_address);
}

int apply_image_exclude(const char* value, parsed_request& r) {
    if (read_integer_pair(value, r.exclude_address, r.exclude_size) != 0) {
        return 2;
    }
    // The flag follows a successful read, so a refused pair never marks a range as given.
    r.image_exclude = 1;
    return 0;
}

int apply_image_include(const char* value, parsed_request& r) {
    if (read_integer_pair(value, r.include_address, r.include_size) != 0) {
        return 2;
    }
    r.image_include = 1;
    return 0;
}

constexpr option_entry OPTIONS[] = {
    {.name = "/debug", .takes_value = false, .apply = apply_debug},
    {.name = "/nosend", .takes_value = false, .apply = apply_nosend},
    {.name = "/rif-log-file", .takes_value = true, .apply = apply_rif_log_file},
    {.name = "/report", .takes_value = true, .apply = apply_report_file},
    {.name = "/duration", .takes_value = true, .apply = apply_duration},
    {.name = "/file-size", .takes_value = true, .apply = apply_file_size},
    {.name = "/interval", .takes_value = true, .apply = apply_interval},
    {.name = "/count", .takes_value = true, .apply = apply_count},
    {.name = "/interrupt-pin", .takes_value = true, .apply = apply_interrupt_pin},
    {.name = "/block-size", .takes_value = true, .apply = apply_block_size},
    {.name = "/source", .takes_value = true, .apply = apply_source},
    {.name = "/c", .takes_value = true, .apply = apply_config},
    {.name = "/config", .takes_value = true, .apply = apply_config},
    {.name = "/o", .takes_value = true, .apply = apply_output},
    {.name = "/output", .takes_value = true, .apply = apply_output},
    {.name = "/bitrate", .takes_value = true, .apply = apply_bitrate},
    {.name = "/timeout", .takes_value = true, .apply = apply_timeout},
    {.name = "/eprom-leaf-address", .takes_value = true, .apply = apply_eprom_leaf_address},
    {.name = "/image-exclude", .takes_value = true, .apply = apply_image_exclude},
    {.name = "/image-include", .takes_value = true, .apply = apply_image_include},
};

const option_entry* find_option(const char* word) {
    for (const option_entry& option : OPTIONS) {
        if (strcasecmp(word, option.name) == 0) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

bool is_option_name(const char* word) {
    return find_option(word) != nullptr;
}

int parse_option(const char* const* words, size_t index, size_t count, parsed_request& request, size_t& last) {
    const char* word = words[index];
    const option_entry* option = find_option(word);
    // With count 4, an option at index 3 that takes a value is refused, since words[4] lies
    // outside the list. The null test comes first because an unknown word has no entry to look
    // into.
    bool value_missing = option != nullptr && option->takes_value && index + 1 >= count;
    if (option == nullptr || value_missing) {
        console_printf("Failed to parse argument '%s'\n", word);
        return 2;
    }
    const char* value = option->takes_value ? words[index + 1] : nullptr;
    if (option->apply(value, request) != 0) {
        console_printf("Failed to parse argument '%s'\n", word);
        return 2;
    }
    // Set only on success; after a refusal the caller's last keeps its former value.
    last = option->takes_value ? index + 1 : index;
    return 0;
}
