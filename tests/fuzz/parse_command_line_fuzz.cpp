// Fuzzes the command-line parser: the input is split into argument words at
// NUL and newline bytes; the parser's messages go to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/command_rows.h"
#include "front_end/command_line.h"

namespace {

constexpr size_t MAX_WORDS = 64;
constexpr size_t MAX_INPUT = 64 * 1024;

parsed_request request;
char text[MAX_INPUT + 1];
const char* words[MAX_WORDS + 2];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 1);
        close(null_fd);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_INPUT) return 0;
    memcpy(text, data, size);
    text[size] = '\0';
    size_t count = 0;
    words[count++] = "kestrum";
    const char* start = text;
    for (size_t i = 0; i <= size && count <= MAX_WORDS; ++i) {
        if (i == size || text[i] == '\0' || text[i] == '\n') {
            text[i] = '\0';
            words[count++] = start;
            start = text + i + 1;
        }
    }
    words[count] = nullptr;
    (void)parse_command_line(COMMAND_ROWS, static_cast<int>(count), words, request);
    return 0;
}
