#include "protocol/value_line.h"

#include "common/bytes.h"

size_t format_value_line(const uint8_t* bytes, size_t count, char* out, size_t capacity) {
    if (count == 0 || capacity == 0) {
        return 0;
    }
    static constexpr char PREFIX[] = "Value: ";
    size_t at = 0;
    for (size_t i = 0; PREFIX[i] != '\0' && at + 1 < capacity; ++i) {
        out[at++] = PREFIX[i];
    }
    for (size_t i = 0; i < count && at + 2 < capacity; ++i) {
        out[at++] = HEX_DIGITS[bytes[i] >> 4];
        out[at++] = HEX_DIGITS[bytes[i] & 0x0F];
    }
    if (at + 1 < capacity) {
        out[at++] = '\n';
    }
    out[at] = '\0';
    return at;
}
