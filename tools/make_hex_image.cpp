// Writes an Intel HEX image from a readable description (see
// tests/support/hex_image.h for the directives).
//   make_hex_image DESCRIPTION OUTPUT     ("-" for standard input or output)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "support/hex_image.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_hex_image DESCRIPTION|- OUTPUT|-\n");
        return 2;
    }
    std::stringstream description;
    if (std::string(argv[1]) == "-") {
        description << std::cin.rdbuf();
    } else {
        std::ifstream in(argv[1]);
        if (!in) {
            fprintf(stderr, "make_hex_image: cannot read %s\n", argv[1]);
            return 2;
        }
        description << in.rdbuf();
    }
    // Opened only once the description has been read, so an unreadable one leaves an existing
    // output file alone. Binary mode keeps line ends as the writer produces them.
    FILE* out = std::string(argv[2]) == "-" ? stdout : fopen(argv[2], "wb");
    if (out == nullptr) {
        fprintf(stderr, "make_hex_image: cannot write %s\n", argv[2]);
        return 2;
    }
    hex_image::writer writer;
    writer.sink = out;
    std::string error;
    bool ok = hex_image::write_from_description(description.str(), writer, error);
    if (out != stdout) {
        // fclose writes out what is still buffered, so a full disk may show only here. It stands
        // first in the condition so that the file is closed even when `ok` is already false.
        ok = fclose(out) == 0 && ok;
    }
    if (!ok) {
        fprintf(stderr, "make_hex_image: %s\n", error.empty() ? "write failed" : error.c_str());
        return 2;
    }
    return 0;
}
