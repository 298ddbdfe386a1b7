// Shared by the flash command tests: a simulated chip with a flash whose
// contents are dumped when the simulator ends, images written with the test
// image generator, and the flash requests read back from the transcript.
#pragma once

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/hex_image.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace flash_test {

constexpr const char* QP52 = "C011510600000006";
constexpr const char* QN63 = "D020340000000000";
constexpr const char* QN63_WAITING = "D020340000000001";
constexpr const char* QN41_TX = "4012301000000000";
constexpr const char* QN41_RX = "4012300000000000";
constexpr const char* BRESKA = "1234567800000000";
constexpr uint32_t EPROM_LEAF = 0x00010100;
constexpr uint32_t IRAM_LEAF = 0x00010E00;

// A chip on the simulator: `flash` is more members of its "flash" object,
// `leaves` its leaf list (JSON text, without brackets).
struct chip {
    temp_dir dir;
    std::unique_ptr<sim_fixture> sim;

    explicit chip(const std::string& identity, const std::string& flash = "", const std::string& leaves = "") {
        std::string scenario = R"({"chips":[{"identity":")" + identity + R"(","flash":{"dump":")" +
                               dir.file("dump_") + "\"" + (flash.empty() ? "" : "," + flash) + "}" +
                               (leaves.empty() ? "" : ",\"leaves\":[" + leaves + "]") + "}]}";
        sim = std::make_unique<sim_fixture>(scenario);
    }

    sim_run run(const std::vector<std::string>& words, int timeout_ms = 120000) {
        std::vector<std::string> args = {sim->port};
        args.insert(args.end(), words.begin(), words.end());
        run_options options;
        options.timeout_ms = timeout_ms;
        return sim->run(args, options);
    }

    // Ends the simulator and returns the dumped contents of a bank ("iram" for the IRAM).
    std::string bank(const std::string& name) {
        (void)sim->stop();
        return read_file_bytes(dir.file("dump_" + name + ".bin"));
    }
};

// Writes an image file through the generator; `build` adds the records.
template <typename Build>
std::string write_image(const temp_dir& dir, const std::string& name, Build build) {
    hex_image::writer w;
    build(w);
    const std::string path = dir.file(name);
    write_file_bytes(path, w.text);
    return path;
}

struct set_request {
    uint32_t leaf = 0;
    std::vector<uint8_t> data;
};

inline uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Every set request the host sent, in order.
inline std::vector<set_request> set_requests(const std::vector<transcript_entry>& transcript) {
    std::vector<set_request> out;
    for (const transcript_entry& e : transcript) {
        if (e.dir != "in" || e.kind != "request" || e.bytes.size() < 28) continue;
        if (e.bytes[16] != 0 || e.bytes[17] != 1) continue;
        out.push_back({be32(e.bytes, 20), std::vector<uint8_t>(e.bytes.begin() + 28, e.bytes.end())});
    }
    return out;
}

// A flash or IRAM block request: command, bank, length, address, data.
struct block_request {
    uint8_t command = 0;
    uint8_t bank = 0;
    uint32_t length = 0;
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

// The requests to `leaf` with command `command` (0 read, 1 write, 2 erase).
inline std::vector<block_request> block_requests(const std::vector<transcript_entry>& transcript, uint32_t leaf,
                                                 uint8_t command) {
    std::vector<block_request> out;
    for (const set_request& s : set_requests(transcript)) {
        if (s.leaf != leaf || s.data.size() < 8 || s.data[0] != command) continue;
        block_request b;
        b.command = s.data[0];
        b.bank = s.data[1];
        b.length = (uint32_t{s.data[2]} << 8) | s.data[3];
        b.address = be32(s.data, 4);
        b.data.assign(s.data.begin() + 8, s.data.end());
        out.push_back(std::move(b));
    }
    return out;
}

// The output with every elapsed time replaced by T.
inline std::string without_times(const std::string& out) {
    return std::regex_replace(out, std::regex("Time elapsed: [0-9]+\\.[0-9]{3} seconds"), "Time elapsed: T seconds");
}

// The output without the retries of LOAD's brief chip poll: each attempt waits
// only 100 ms, which a busy machine's first reply may take longer than.
inline std::string without_poll_retries(const std::string& out) {
    return std::regex_replace(out,
                              std::regex("^(Timeout reached while receiving RIF response \\(100 ms elapsed\\) \n"
                                         "Waiting 0 ms before next polling\\. [0-9]+/20 pollings remaining\n)+"),
                              "");
}

// Flash contents as the simulator dumps them: bytes at addresses, 0xFF between.
inline std::string flash_image(const std::vector<std::pair<uint32_t, hex_image::bytes>>& pieces) {
    std::string memory;
    for (const auto& [address, bytes] : pieces) {
        if (memory.size() < address + bytes.size()) memory.resize(address + bytes.size(), '\xFF');
        for (size_t i = 0; i < bytes.size(); ++i) memory[address + i] = static_cast<char>(bytes[i]);
    }
    return memory;
}

inline hex_image::bytes counting(size_t count, uint8_t first = 0) {
    hex_image::bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i * 7);
    return out;
}

}  // namespace flash_test
