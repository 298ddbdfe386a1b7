// What the BURN benchmarks share: the image they burn and the bytes a run put
// on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/hex_image.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

// A QP52 image in dir: its header, then data_bytes of data in 16-byte records.
inline std::string write_burn_image(const temp_dir& dir, size_t data_bytes) {
    const std::string path = dir.file("bench.hex");
    write_file_bytes(path, hex_image::qp52_image(hex_image::varied(data_bytes)));
    return path;
}

struct wire_use {
    size_t bytes = 0;      // every request and reply on the wire
    size_t exchanges = 0;  // replies
};

inline wire_use wire_use_of(const std::vector<transcript_entry>& transcript) {
    wire_use use;
    for (const transcript_entry& e : transcript) {
        if (e.dir == "in" && e.kind == "request") use.bytes += e.raw.size();
        if (e.dir == "out" && e.kind == "response") {
            use.bytes += e.raw.size();
            ++use.exchanges;
        }
    }
    return use;
}
