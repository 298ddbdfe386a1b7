/*
 * Reads a command that asks several ports for the same leaf. The ports and the destination
 * addresses come as two comma-separated lists, matched by position, and the leaf address and size
 * apply to the whole run. Both lists are split into static buffers, so a second call overwrites
 * the texts of the first.
 */
#include "front_end/multiport_arguments.h"

#include "common/console.h"
#include "front_end/dest_address.h"
#include "front_end/leaf_address.h"
#include "front_end/list_splitter.h"
#include "front_end/number_words.h"
#include "front_end/port_word.h"

namespace {

// Port list, keyword, address list, leaf address and size; words after these are ignored.
constexpr size_t REQUIRED_ARGS = 5;
constexpr size_t ADDRESS_PARTS = 3;

// The copied port names and address strings of the one MULTIPORT-ZEQGET run.
char port_names[MULTIPORT_MAX_PORTS][MULTIPORT_PORT_NAME_SIZE];
char address_texts[MULTIPORT_MAX_PORTS][MULTIPORT_ADDRESS_SIZE];

// Splits one address at blanks into MAC, TPG and subsystem id. number counts from 1 and serves the
// message only.
int read_address_item(size_t number, const char* item, dest_address& dest) {
    char parts[ADDRESS_PARTS][MULTIPORT_ADDRESS_SIZE];
    size_t part_count = 0;
    // Each blank separates, so a doubled blank gives an empty part; with all three words present
    // that makes four parts and the item is refused.
    if (!split_list(item, " ", ADDRESS_PARTS, MULTIPORT_ADDRESS_SIZE, &parts[0][0], part_count)) {
        console_printf("Error parsing ZEQ addresses list: item %zu '%s' is invalid\n", number, item);
        return 2;
    }
    const char* words[ADDRESS_PARTS];
    // With fewer than three parts the remaining pointers stay unset. That works because
    // read_dest_address checks the number of words before it touches them.
    for (size_t i = 0; i < part_count; ++i) words[i] = parts[i];
    return read_dest_address(part_count, words, dest);
}

}  // namespace

int read_multiport_arguments(size_t n, const char* const* args, multiport_args& multiport) {
    if (n < REQUIRED_ARGS) {
        console_printf("Error parsing arguments. Insufficient arguments count: expected %d, actual %d\n",
                       static_cast<int>(REQUIRED_ARGS), static_cast<int>(n));
        return 2;
    }
    const char* port_list = args[0];
    // args[1] is the keyword, so the address list is at index 2. It must be a single argument
    // although its items contain blanks, which in a shell means quoting it.
    const char* address_list = args[2];

    size_t port_count = 0;
    if (!split_list(port_list, ",", MULTIPORT_MAX_PORTS, MULTIPORT_PORT_NAME_SIZE, &port_names[0][0],
                    port_count)) {
        console_printf("Error parsing port list %s\n", port_list);
        return 2;
    }
    multiport.port_count = port_count;
    for (size_t i = 0; i < port_count; ++i) {
        // The word lies in the static port_names, so it still exists after this function returns.
        if (read_port_word(port_names[i], multiport.port[i]) != 0) {
            return 2;
        }
    }

    size_t address_count = 0;
    if (!split_list(address_list, ",", MULTIPORT_MAX_PORTS, MULTIPORT_ADDRESS_SIZE, &address_texts[0][0],
                    address_count)) {
        console_printf("Error parsing ZEQ addresses list %s\n", address_list);
        return 2;
    }
    // Port i goes with address i, so the lists must be equally long; two ports with one address
    // are refused.
    if (address_count != port_count) {
        console_printf("Error parsing ZEQ addresses list %s: expected count %zu items, actual count %zu\n",
                       address_list, port_count, address_count);
        return 2;
    }
    for (size_t i = 0; i < address_count; ++i) {
        if (read_address_item(i + 1, address_texts[i], multiport.dest[i]) != 0) {
            return 2;
        }
    }

    if (read_leaf_address(args[3], multiport.leaf_address) != 0) {
        return 2;
    }
    multiport.size = read_decimal_i32(args[4]);
    return 0;
}
