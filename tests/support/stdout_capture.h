// Captures what a call writes to file descriptor 1, in-process.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

template <typename Call>
std::string capture_stdout(Call call) {
    fflush(stdout);
    FILE* sink = tmpfile();
    if (sink == nullptr) {
        return "<tmpfile failed>";
    }
    const int saved = dup(1);
    dup2(fileno(sink), 1);
    call();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    rewind(sink);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, sink)) > 0) {
        text.append(buffer, n);
    }
    fclose(sink);
    return text;
}
