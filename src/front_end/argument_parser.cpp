/*
 * Turns the words around a command keyword into the fields of a parsed_request. Similar commands
 * share a helper: read_leaf_head for those that name one leaf, read_flash for the flash commands,
 * read_capture for the two log commands; the packet and multiport commands pass their words on to
 * readers elsewhere. The helpers rely on the defaults already being in the request, since a
 * destination address or option that is not given is left as it stands. A refused line may leave
 * the request partly filled, so a caller has to look at the status before using it.
 */
#include "front_end/argument_parser.h"

#include "front_end/argument_words.h"
#include "front_end/backslash_warning.h"
#include "front_end/dest_address.h"
#include "front_end/hex_bytes.h"
#include "front_end/leaf_address.h"
#include "front_end/multiport_arguments.h"
#include "front_end/number_words.h"
#include "front_end/packet_argument.h"
#include "front_end/port_word.h"

namespace {

// Words of the short form (without destination address) and of the long form.
struct word_counts {
    // Both counts include the port word and the keyword: a short form of 4 leaves two words after
    // the keyword.
    size_t short_form;
    size_t long_form;
};

constexpr size_t DEST_WORDS = 3;
// One minute; read_tbalogs uses it when no duration was given.
constexpr int32_t TBALOGS_DEFAULT_DURATION_MS = 60000;

// The leaf commands' common part: [dest] leaf-address, then one more word per
// command. `first` is the index of the leaf address.
int read_leaf_head(size_t n, const char* const* args, word_counts counts, parsed_request& request,
                   size_t& first) {
    leaf_args& leaf = request.leaf;
    // The count must match exactly and no options are read here, so an option word after the
    // keyword counts like any other word. The check also guarantees that the fixed indexes used
    // below and in the callers lie inside args.
    if (n != counts.short_form && n != counts.long_form) {
        return 2;
    }
    // args[0] is the port and args[1] the keyword, so the leaf address is at index 2, or at 5 once
    // the three destination words are skipped.
    first = 2;
    if (n == counts.long_form) {
        if (read_dest_address(n - 2, args + 2, leaf.dest) != 0) {
            return 2;
        }
        first += DEST_WORDS;
    }
    if (read_port_word(args[0], leaf.port) != 0 || read_leaf_address(args[first], leaf.leaf_address) != 0) {
        return 2;
    }
    return 0;
}

// What follows the keyword of a flash command besides the optional address.
enum flash_tail { TAIL_BANK, TAIL_BANK_AND_FILE, TAIL_FILE };

// Works in two passes: the first reads the options and counts the other words, the second picks
// those words by index. The address, bank and file therefore have to follow the keyword directly,
// with the options behind them.
int read_flash(size_t n, const char* const* args, parsed_request& request, flash_tail tail) {
    flash_args& flash = request.flash;
    size_t positional = 0;
    // Only a command that takes a file may take a "/" word as its path; after
    // ERASE a mistyped option fails the parse instead of becoming the bank.
    const slash_words slash = tail == TAIL_BANK ? SLASH_IS_OPTION : SLASH_PATH_ALLOWED;
    if (read_port_word(args[0], flash.port) != 0 ||
        read_options_and_count(n, args, request, slash, positional) != 0) {
        return 2;
    }
    // Port and keyword count too: 4 is port, keyword, bank and file, while 3 is port, keyword and
    // either bank or file.
    size_t short_form = tail == TAIL_BANK_AND_FILE ? 4 : 3;
    if (positional != short_form && positional != short_form + DEST_WORDS) {
        return 2;
    }
    // For a bank and a file with a destination address, positional is 7: the address takes indexes
    // 2 to 4, the bank is at 5 and the file at 6.
    size_t next = 2;
    if (positional == short_form + DEST_WORDS) {
        if (read_dest_address(n - 2, args + 2, flash.dest) != 0) {
            return 2;
        }
        next += DEST_WORDS;
    }
    flash.bank = 0;
    if (tail != TAIL_FILE) {
        flash.bank = read_bank_number(args[next++]);
    }
    if (tail != TAIL_BANK) {
        // Keeps the pointer into args, so the words of the command line must outlive the request.
        flash.file_name = args[next];
    }
    return 0;
}

// FWLOGS and TBALOGS: port, options anywhere after it, and a destination
// address right after the keyword when there are `address_from` or more
// positional words.
int read_capture(size_t n, const char* const* args, parsed_request& request, capture_args& capture,
                 size_t address_from) {
    size_t positional = 0;
    if (read_port_word(args[0], capture.port) != 0 ||
        read_options_and_count(n, args, request, SLASH_IS_OPTION, positional) != 0) {
        return 2;
    }
    // With address_from 5 (FWLOGS), one or two extra words are ignored, because port, keyword and
    // a full address make 5. With 3 (TBALOGS), the first extra word already counts as the start of
    // an address, so a lone one is refused.
    if (positional >= address_from && read_dest_address(n - 2, args + 2, capture.dest) != 0) {
        return 2;
    }
    return 0;
}

}  // namespace

// The size is the word right after the leaf address: index 3 in the short form, 6 in the long one.
int read_zeqget(size_t n, const char* const* args, parsed_request& request) {
    size_t first = 0;
    if (read_leaf_head(n, args, {.short_form = 4, .long_form = 7}, request, first) != 0) {
        return 2;
    }
    request.leaf.size = read_decimal_i32(args[first + 1]);
    return 0;
}

// Takes one word more than read_zeqget: the parameter bytes after the size. Their number goes to
// param_len, separate from the size that was asked for.
int read_zeqgetp(size_t n, const char* const* args, parsed_request& request) {
    size_t first = 0;
    if (read_leaf_head(n, args, {.short_form = 5, .long_form = 8}, request, first) != 0) {
        return 2;
    }
    leaf_args& leaf = request.leaf;
    leaf.size = read_decimal_i32(args[first + 1]);
    size_t count = 0;
    // The size of leaf.data is the limit, so a longer parameter is refused before a byte is
    // stored.
    if (read_hex_bytes(args[first + 2], sizeof leaf.data, leaf.data, count) != 0) {
        return 2;
    }
    leaf.param_len = static_cast<uint32_t>(count);
    return 0;
}

// There is no size word here; the size follows from the data, so "A1B2C3" gives a size of 3.
int read_zeqset(size_t n, const char* const* args, parsed_request& request) {
    size_t first = 0;
    if (read_leaf_head(n, args, {.short_form = 4, .long_form = 7}, request, first) != 0) {
        return 2;
    }
    leaf_args& leaf = request.leaf;
    size_t count = 0;
    if (read_hex_bytes(args[first + 1], sizeof leaf.data, leaf.data, count) != 0) {
        return 2;
    }
    leaf.size = static_cast<int32_t>(count);
    return 0;
}

int read_zeqparse(size_t n, const char* const* args, parsed_request& request) {
    return read_packet_argument(n, args, request.packet);
}

int read_erase(size_t n, const char* const* args, parsed_request& request) {
    return read_flash(n, args, request, TAIL_BANK);
}

int read_burn_or_verify(size_t n, const char* const* args, parsed_request& request) {
    return read_flash(n, args, request, TAIL_BANK_AND_FILE);
}

int read_load(size_t n, const char* const* args, parsed_request& request) {
    return read_flash(n, args, request, TAIL_FILE);
}

// Options are not read after this keyword: further words can only raise the backslash warning and
// are otherwise ignored.
int read_discover_mac(size_t n, const char* const* args, parsed_request& request) {
    if (read_port_word(args[0], request.discover) != 0) {
        return 2;
    }
    for (size_t i = 2; i < n; ++i) {
        warn_if_backslash_flag(args[i]);
    }
    return 0;
}

int read_monitor(size_t n, const char* const* args, parsed_request& request) {
    if (read_port_word(args[0], request.monitor) != 0) {
        return 2;
    }
    // Options after the keyword; other words are ignored.
    size_t ignored = 0;
    // Starts behind port and keyword, so the count holds just the ignored words; a failed option
    // still fails the command.
    return read_options_and_count(n - 2, args + 2, request, SLASH_IS_OPTION, ignored);
}

int read_fwlogs(size_t n, const char* const* args, parsed_request& request) {
    return read_capture(n, args, request, request.fwlogs, 5);
}

int read_tbalogs(size_t n, const char* const* args, parsed_request& request) {
    if (read_capture(n, args, request, request.tbalogs, 3) != 0) {
        return 2;
    }
    // -1 is the value reset_request leaves for "not given". The test has to come after
    // read_capture, which may read a duration from the options behind the keyword.
    if (request.duration_ms == -1) {
        request.duration_ms = TBALOGS_DEFAULT_DURATION_MS;
    }
    return 0;
}

// Needs no arguments, so whatever surrounds the keyword is accepted and left unread.
int read_ports(size_t, const char* const*, parsed_request&) {
    return 0;
}

int read_extract_fw(size_t n, const char* const* args, parsed_request& request) {
    // The three words are the one before the keyword, the keyword and the file. The first is not
    // looked at, so it may be the program's name.
    if (n != 3) {
        return 2;
    }
    request.extract_file = args[2];
    return 0;
}

int read_multiport_zeqget(size_t n, const char* const* args, parsed_request& request) {
    return read_multiport_arguments(n, args, request.multiport);
}
