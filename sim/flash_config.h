// A chip's flash and internal RAM (IRAM), as a scenario describes them, with
// their contents while the simulator runs. The EPROM leaf takes the flash
// commands (read, write, erase, status), the IRAM leaf the IRAM commands
// (init, write, activate); see flash_leaves.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrum_sim {

struct flash_config {
    bool enabled = false;                 // the chip has a "flash" object
    uint32_t eprom_leaf = 0x00010100;
    uint32_t iram_leaf = 0x00010E00;
    uint32_t bank_size = 0x01000000;      // bytes addressable in each bank
    uint32_t erase_ms = 0;                // the flash is busy this long after an erase
    uint32_t busy_ms = 0;                 // busy this long from the first status read
    uint32_t status_fail_ms = 0;          // status reads fail this long from the first one
    uint32_t short_status_reads = 0;      // the first status replies carry only 2 bytes
    bool has_iram_identity = false;       // the identity after an IRAM activate
    uint8_t iram_identity[8] = {};        // (default: the chip's own with its wait state cleared)
    std::string dump;                     // at exit: <dump>bank<N>.bin and <dump>iram.bin

    // Contents and state while running.
    std::map<uint8_t, std::vector<uint8_t>> banks;  // up to the highest byte written; 0xFF beyond
    std::vector<uint8_t> iram;
    bool iram_ready = false;        // an init came since the last activate
    double busy_until_ms = -1;      // -1: not busy
    double first_status_ms = -1;    // time of the first status read
    uint32_t status_reads = 0;
};

}  // namespace kestrum_sim
