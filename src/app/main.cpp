/*
 * Hands the command line to kestrum_main and returns its status as the process's exit status.
 */
#include "app/entry.h"

int main(int argc, char** argv) {
    return kestrum_main(argc, argv);
}
