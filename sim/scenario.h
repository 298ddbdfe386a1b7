// What a scenario file describes: the chips and their leaves, log traffic,
// faults and the settings of the fronts. Filled by load_scenario, then read
// by the chip model and the fronts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eth_config.h"
#include "flash_config.h"
#include "i2c_config.h"
#include "scenario_logs.h"
#include "zeq_wire.h"

namespace kestrum_sim {

// Changes to the reply of one leaf, whatever the handler answered.
struct leaf_override {
    bool has_status = false;
    uint16_t status = 0;
    bool has_result = false;
    uint8_t result = 0;
    std::vector<uint8_t> extra_bytes;  // appended to the reply data
    uint16_t drop_bytes = 0;           // removed from the end of the reply data
    bool has_data_length = false;      // the data length field states this, whatever is carried
    uint16_t data_length = 0;
    bool has_reply_leaf = false;       // the reply names another leaf
    uint32_t reply_leaf = 0;
};

// One answer of a get-with-parameters leaf.
struct param_answer {
    std::vector<uint8_t> params;
    std::vector<uint8_t> value;
};

struct leaf_config {
    uint32_t address = 0;
    std::vector<uint8_t> value;        // what a get returns and a set replaces
    bool return_all = false;           // a get returns the whole value, whatever size was asked
    std::vector<uint8_t> set_reply;    // the data a set's reply carries (usually none)
    std::vector<param_answer> params;  // answers of get with parameters, by parameter bytes
    bool has_override = false;
    leaf_override override_reply;
};

struct chip_config {
    std::string name;
    zeq_destination dest;               // the address the chip answers to
    uint8_t identity[8] = {0xC0, 0x11, 0x51, 0x06, 0x00, 0x00, 0x00, 0x06};
    bool checksum = false;              // replies carry flags 0x07 and a checksum byte
    std::vector<leaf_config> leaves;
    log_leaf_config log_leaf;     // the live log leaf, if any
    log_leaf_config log_history;  // the log history leaf, if any
    tba_config tba;               // the TBA recorder, if any
    flash_config flash;                 // flash banks and IRAM behind the EPROM and IRAM leaves
};

// Log messages the device sends on its own.
struct log_config {
    std::vector<std::vector<uint8_t>> messages;  // payloads, sent in turn
    uint32_t interval_ms = 0;   // 0: no periodic traffic
    uint32_t burst = 1;         // messages per interval
    uint32_t before_reply = 0;  // messages sent after a request arrives, before its reply
    uint32_t after_reply = 0;   // messages sent right after each reply
    uint32_t rate = 0;          // messages per second while a host has the port open (0: none)
    bool sequence = false;      // each message of that stream ends with its number, 4 bytes big-endian
};

// A fault switched on for some requests.
enum class fault_kind {
    no_reply,
    delay,
    late,
    corrupt,
    truncate,
    wrong_start,
    garbage,
    unknown_escape,
    oversize,
    extra_response,
};

struct fault_config {
    fault_kind kind = fault_kind::no_reply;
    bool has_leaf = false;
    uint32_t leaf = 0;
    uint32_t request = 0;     // 0: any request; else only the n-th request (from 1)
    uint32_t count = 0;       // 0: unlimited; else fires this many times
    uint32_t ms = 0;          // delay, late, extra_response: wait before sending
    uint32_t offset = 0;      // corrupt: frame offset; unknown_escape: payload offset
    uint8_t byte = 0;         // corrupt: xor mask; wrong_start: start byte; unknown_escape: second byte
    uint32_t size = 0;        // truncate: bytes kept; oversize: payload bytes sent
    std::vector<uint8_t> bytes;  // garbage: bytes sent; extra_response: the frame (empty: the reply again)
};

struct uart_config {
    uint32_t port = 0;           // 0: first free number from 100
    uint32_t baud = 0;           // 0: no line-speed pacing
    uint32_t chunk = 0;          // 0: each message goes out in one write; else in writes of this many bytes
    uint32_t chunk_gap_ms = 0;   // pause between those writes
};

struct scenario {
    std::string file;
    std::vector<chip_config> chips;
    log_config logs;
    std::vector<fault_config> faults;
    uart_config uart;
    eth_config eth;
    i2c_config i2c;
};

}  // namespace kestrum_sim
