/*
 * Makes stdout unbuffered, which has to happen before anything is written to it, and returns -1.
 */
#include "front_end/entry.h"

#include <cstdio>

int kestrum_main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    (void)argc;
    (void)argv;
    return -1;
}
