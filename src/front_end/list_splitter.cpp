/*
 * Cuts a text into fixed-size slots of one flat buffer supplied by the caller. split_list finds
 * the pieces and store_item checks and copies each one. "A,,B" split at "," fills three slots:
 * "A", an empty one and "B"; an empty text gives one empty item. Items stored before a failure
 * stay in the buffer.
 */
#include "front_end/list_splitter.h"

#include <cstring>

#include "common/console.h"

namespace {

// Stores one item; prints the reason and returns false when it cannot.
bool store_item(const char* start, size_t length, size_t capacity, size_t item_size, char* items,
                size_t& stored) {
    // item_size is at least 1 here, because split_list does not enter its loop for 0; otherwise
    // the subtraction would wrap around.
    if (length > item_size - 1) {
        console_printf("Found string length %zu cannot fit into array item %zu of bytes\n", length, item_size);
        return false;
    }
    if (stored >= capacity) {
        console_printf("Found items count %zu is greater than output array capacity %zu\n", stored, capacity);
        return false;
    }
    // Slot k starts at k * item_size, which matches a two-dimensional char array passed by its
    // first element.
    char* item = items + stored * item_size;
    memcpy(item, start, length);
    item[length] = '\0';
    ++stored;
    return true;
}

}  // namespace

bool split_list(const char* text, const char* delimiters, size_t capacity, size_t item_size, char* items,
                size_t& count) {
    size_t stored = 0;
    bool ok = item_size > 0;
    const char* start = text;
    while (ok) {
        size_t length = strcspn(start, delimiters);
        ok = store_item(start, length, capacity, item_size, items, stored);
        // The last piece ends at the terminating zero; the test keeps start from moving past it.
        if (start[length] == '\0') break;
        start += length + 1;
    }
    if (!ok) {
        console_printf("Cannot split string '%s' by delimiters '%s' into max items %zu by max %zu chars\n", text,
                       delimiters, capacity, item_size);
        return false;
    }
    count = stored;
    return true;
}
