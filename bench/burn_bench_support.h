// What the BURN benchmarks share: the image they burn and the time its
// frames need on the simulated line (115200 baud, 10 bits a byte, 11520
// bytes a second each way).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/hex_image.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace burn_bench {

constexpr double LINE_BYTES_PER_SECOND = 11520.0;

// A QP52 image: its header, then `count` bytes of data in 16-byte records.
inline std::string write_image(const temp_dir& dir, size_t count) {
    hex_image::writer w;
    w.data(0, hex_image::fw_header(0xC0115106, 0x00000006, hex_image::word_order::big));
    hex_image::bytes data(count);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    w.data(0x100, data);
    w.end_of_file();
    const std::string path = dir.file("bench.hex");
    write_file_bytes(path, w.text);
    return path;
}

// Seconds the run's frames occupy the line: every request and reply on the
// wire, one after the other.
inline double wire_seconds(const std::vector<transcript_entry>& transcript) {
    size_t bytes = 0;
    for (const transcript_entry& e : transcript) {
        if ((e.dir == "in" && e.kind == "request") || (e.dir == "out" && e.kind == "response")) bytes += e.raw.size();
    }
    return static_cast<double>(bytes) / LINE_BYTES_PER_SECOND;
}

}  // namespace burn_bench
