/*
 * Reads two numbers joined by "-", such as "0x100-16" for 256 and 16. The text is split first,
 * then each item is converted, and the outputs are set once both have passed. As "-" is the
 * separator, a negative number cannot be written: "-5-3" splits into three items and is refused.
 */
#include "front_end/integer_pair.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "common/console.h"
#include "front_end/list_splitter.h"

namespace {

constexpr size_t PAIR_ITEMS = 2;
constexpr size_t PAIR_ITEM_SIZE = 30;

// Converts a whole item; false when characters are left over or out of range.
bool convert_item(const char* item, int32_t& value) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long long number = strtoll(item, &end, 0);
    // The number is converted as long long so that values beyond 32 bits show up here: 0x80000000
    // is 2147483648, one above INT32_MAX, and is refused.
    if (errno != 0 || *end != '\0' || number > INT32_MAX || number < INT32_MIN) {
        return false;
    }
    value = static_cast<int32_t>(number);
    return true;
}

}  // namespace

int read_integer_pair(const char* text, int32_t& first, int32_t& second) {
    char items[PAIR_ITEMS][PAIR_ITEM_SIZE];
    size_t count = 0;
    int32_t a = 0;
    int32_t b = 0;
    if (!split_list(text, "-", PAIR_ITEMS, PAIR_ITEM_SIZE, &items[0][0], count) || count != PAIR_ITEMS ||
        !convert_item(items[0], a) || !convert_item(items[1], b)) {
        console_printf(
            "Error parsing integer pair '%s'. Expected format: '<unsigned int>-<unsigned int>', with optional 0x "
            "prefixes\n",
            text);
        return 2;
    }
    first = a;
    second = b;
    return 0;
}
