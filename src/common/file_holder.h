// An open FILE* that a scope owns: closed when the holder goes out of scope.
#pragma once

#include <cstdio>

struct file_holder {
    FILE* file = nullptr;  // null while nothing is open

    file_holder() = default;
    file_holder(const file_holder&) = delete;
    file_holder& operator=(const file_holder&) = delete;
    ~file_holder() {
        if (file != nullptr) {
            fclose(file);
        }
    }
};
