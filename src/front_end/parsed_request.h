// The one record a command line is parsed into. Cleared and given its
// defaults by parse_command_line, read-only afterwards, alive for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/zeq_types.h"

constexpr size_t CONFIG_MAX_BYTES = 440;
constexpr size_t MULTIPORT_MAX_PORTS = 4;

enum command_id : int32_t {
    CMD_ZEQGET = 0,
    CMD_ZEQGETP = 1,
    CMD_ZEQSET = 2,
    CMD_ZEQPARSE = 3,
    CMD_ERASE = 4,
    CMD_BURN = 5,
    CMD_VERIFY = 6,
    CMD_LOAD = 7,
    CMD_DISCOVER_MAC = 8,
    CMD_MONITOR = 9,
    CMD_FWLOGS = 10,
    CMD_TBALOGS = 11,
    CMD_PORTS = 12,
    CMD_EXTRACT_FW = 13,
    CMD_MULTIPORT_ZEQGET = 14,
    CMD_NONE = 15,
};

struct leaf_args {
    dest_address dest;
    port_arg port;
    uint32_t leaf_address;
    int32_t size;        // get: requested size; set: number of data bytes
    uint32_t param_len;  // ZEQGETP: number of parameter bytes
    uint8_t data[ZEQ_MAX_DATA_SIZE];
};

struct flash_args {
    dest_address dest;
    port_arg port;
    uint8_t bank;           // 0 for LOAD
    const char* file_name;  // none for ERASE
};

// Destination and port of FWLOGS and TBALOGS.
struct capture_args {
    dest_address dest;
    port_arg port;
};

struct multiport_args {
    dest_address dest[MULTIPORT_MAX_PORTS];
    port_arg port[MULTIPORT_MAX_PORTS];
    uint64_t port_count;  // 1 to 4
    uint32_t leaf_address;
    int32_t size;
};

struct parsed_request {
    // Options shared by all commands.
    uint8_t debug;
    uint8_t nosend;
    uint8_t rif_log;
    const char* rif_log_file;
    const char* report_file;  // /report: the run's record is appended there; null: no record
    int32_t duration_ms;    // -1: no time limit
    int32_t interval_ms;    // default 20
    int32_t count;          // default 1
    int32_t interrupt_pin;  // -1: not given
    int32_t block_size;     // -1: not given
    int32_t log_source;     // 0 not given, 1 RIF stream, 2 log leaf
    uint32_t log_leaf;
    uint64_t config_len;
    uint8_t config[CONFIG_MAX_BYTES];
    uint8_t output_given;
    int32_t file_size;  // bytes; default 20 MiB
    const char* output_file;
    int32_t bitrate;  // 0: transport default
    int32_t timeout_ms;  // /timeout: 1 to 60000; 0: the transports' 500
    uint32_t eprom_leaf_address;
    uint8_t image_exclude;
    int32_t exclude_address, exclude_size;
    uint8_t image_include;
    int32_t include_address, include_size;

    int32_t command;  // command_id

    // One sub-record per command.
    leaf_args leaf;
    packet_args packet;
    flash_args flash;
    port_arg discover;
    port_arg monitor;
    capture_args fwlogs;
    capture_args tbalogs;
    const char* extract_file;
    multiport_args multiport;
};
