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
    hex_image::writer w;
    w.data(0, hex_image::fw_header(0xC0115106, 0x00000006, hex_image::word_order::big));
    hex_image::bytes data(data_bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    w.data(0x100, data);
    w.end_of_file();
    const std::string path = dir.file("bench.hex");
    write_file_bytes(path, w.text);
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
