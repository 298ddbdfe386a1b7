#pragma once

#include <cstddef>

// Splits `text` at every occurrence of any of the `delimiters` into at most
// `capacity` items of `item_size` bytes each (at most item_size - 1 characters
// and a terminating zero), stored one after the other in `items`. Consecutive
// delimiters give empty items; a delimiter at the end gives an empty last item.
// An item too long or one item too many prints its message and the split
// message, and returns false; `count` is set only on success.
[[nodiscard]] bool split_list(const char* text, const char* delimiters, size_t capacity, size_t item_size,
                              char* items, size_t& count);
