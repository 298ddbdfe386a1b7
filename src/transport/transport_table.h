// Ports: what a run or a session needs to talk to one device. A port word
// (u4, i28-1, e0, ...) opens a port's medium; everything above reaches the
// device through the port's exchange operation. Which ports exist, and how
// they are found, is their owner's: the tool's run (commands/tool_ports) or
// a library session.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <pthread.h>

#include "protocol/zeq_types.h"
#include "transport/device_index.h"
#include "transport/port_name.h"
#include "common/console.h"

// ---- Sizes ------------------------------------------------------------------

constexpr size_t TRANSPORT_SLOT_COUNT = 4;
constexpr uint32_t TRANSPORT_DEFAULT_TIMEOUT_MS = 500;
constexpr uint32_t UART_DEFAULT_BITRATE = 115200;
constexpr size_t RIF_RAW_SIZE = 8208;      // the raw buffer of a RIF receiver
constexpr size_t RIF_RAW_LIMIT = 8206;     // most bytes of one outgoing frame or one read
constexpr size_t RIF_PAYLOAD_SIZE = 4096;  // most bytes of one message's payload
constexpr size_t ETH_DEVICE_NAME_SIZE = 256;
constexpr size_t TRANSPORT_REPLY_CAPACITY = 4096;  // what every caller of exchange passes

// ---- Port -------------------------------------------------------------------

struct port_object;

// Receives one RIF log message as it arrived: its arrival time (microseconds
// since 1970 UTC) and its bytes, unescaped. The result is not read.
using rif_log_hook = int (*)(uint64_t arrival_us, const uint8_t* message, size_t length, void* context);

// Receive side of a UART: raw bytes, parser state and the message being built.
struct rif_receiver {
    uint8_t raw[RIF_RAW_SIZE];  // outgoing frame, then bytes read before parsing
    uint32_t raw_parsed;        // bytes of raw already given to the parser
    uint32_t raw_count;         // bytes held in raw
    uint32_t state;             // parser state 0..3
    uint8_t kind;               // 0xA1 log, 0xA2 response
    uint8_t payload[RIF_PAYLOAD_SIZE];
    uint32_t payload_len;
    uint8_t response_ready;  // a complete response waits in response
    uint32_t response_len;
    uint8_t response[RIF_PAYLOAD_SIZE];
    rif_log_hook log_hook;  // null when no one takes the log messages
    void* log_context;      // the hook's argument (the open log file, the library's session)
    uint32_t log_count;     // records made since the port was opened
    uint32_t log_bytes;     // bytes of those records
    port_object* owner;     // the port whose flags, text and scratch it uses; null: none (stdout)
};

struct pcap;  // the capture library's handle

// Ethernet state of a slot.
struct eth_state {
    uint32_t interface_number;  // among the usable capture devices, from the port name
    char device_name[ETH_DEVICE_NAME_SIZE];
    uint8_t local_mac[6];
    struct pcap* pcap;   // null when closed
    uint8_t dest_mac[6];  // all zero until given or resolved
};

// What a transport does with a slot. Both members are set by the transport's
// attach and are mandatory.
struct transport_ops {
    // Closes the medium. 0 (then is_open is 0), or 2 after printing why.
    // A slot that is not open closes with 0.
    int (*close)(port_object& slot);

    // Sends one complete request frame and waits at most timeout_ms, counted
    // from the moment the request was sent, for the reply frame. reply_length
    // is 0 while waiting and the reply's length on success; at most
    // reply_capacity bytes are ever written to reply. Reopens a slot that is
    // not open with default settings first. 0 with a reply in reply, or 2
    // after printing the transport's message; a wait that ran out sets
    // slot.timed_out, which the caller clears before each exchange. Does not
    // take the slot's lock.
    int (*exchange)(port_object& slot, const uint8_t* request, uint32_t request_length, uint8_t* reply,
                    size_t reply_capacity, uint64_t& reply_length);
};

// The lock of a slot: a plain POSIX mutex with the lock/try_lock/unlock of
// the standard lockables, so std::lock_guard holds it, and with no error path
// into the C++ runtime's exceptions.
struct slot_mutex {
    pthread_mutex_t handle = PTHREAD_MUTEX_INITIALIZER;
    slot_mutex() = default;
    slot_mutex(const slot_mutex&) = delete;
    slot_mutex& operator=(const slot_mutex&) = delete;
    void lock() { (void)pthread_mutex_lock(&handle); }
    [[nodiscard]] bool try_lock() { return pthread_mutex_trylock(&handle) == 0; }
    void unlock() { (void)pthread_mutex_unlock(&handle); }
};

// What a port was asked for beyond its medium: /debug, /nosend, and whether
// a port that fails to open says why on a line of its own.
struct port_flags {
    bool debug;             // /debug
    bool dry_run;           // /nosend: nothing is written to a device
    bool open_diagnostics;  // /debug as known before the port opens
};

// Frame and line buffers of a port, for the calls that run on it one at a
// time: a leaf set's request and reply, a medium's frame, a composed line.
struct port_scratch {
    uint8_t request[ZEQ_FRAME_BUFFER_SIZE];
    uint8_t reply[ZEQ_FRAME_BUFFER_SIZE];
    uint8_t frame[ZEQ_FRAME_BUFFER_SIZE + 32];
    text_line line;
};

// Room for the state of the port's medium (its row says how much it takes):
// a UART's serial port and RIF receiver, an Ethernet interface's capture handle.
constexpr size_t PORT_MEDIUM_STATE_SIZE = 16896;

// One port: what a run or a session needs to talk to one device. It owns its
// medium's state, its flags, where its text goes, its scratch buffers and its
// RIF log file; everything below the commands reaches the device through it.
struct port_object {
    const transport_ops* ops;  // null until a transport attached
    const struct transport_medium* medium;  // the row of its medium, once attached
    uint32_t devIdx;           // as the caller gave it, bit 31 included
    uint32_t bitrate;          // UART: baud; I2C: kHz
    uint8_t is_open;
    uint8_t i2c_address;
    uint32_t port_number;  // UART: port number 0-255; I2C: adapter index
    std::optional<slot_mutex> lock;  // created at open, destroyed at release
    uint8_t in_use;
    uint32_t timeout_ms;  // 500 at open; a caller may change it around one operation
    uint8_t timed_out;    // the last exchange waited out timeout_ms without a reply
    port_flags flags;
    console_out out;     // where the port's text goes
    FILE* rif_log_file;  // the RIF log file attached, or null; not owned by the port
    uint32_t log_file_failures;  // records the RIF log file could not take
    // The owner's request to stop what runs on the port (a library session's
    // cancel), or null: nothing stops it. Set from any thread or a signal
    // handler; read before every request, which is then not sent.
    const std::atomic<bool>* stop;
    alignas(16) unsigned char medium_state[PORT_MEDIUM_STATE_SIZE];
    port_scratch scratch;
};

// ---- Operations -------------------------------------------------------------

// The port's owner asked it to stop: the next request is not sent.
[[nodiscard]] inline bool port_stop_requested(const port_object& port) {
    return port.stop != nullptr && port.stop->load(std::memory_order_acquire);
}

// A port ready to open: nothing attached, flags and output target as given.
void init_port(port_object& port, const port_flags& flags, const console_out& out);

// Opens the port's medium from the port word and /bitrate (0: the medium's
// default) under the device index devIdx; the port keeps its flags and
// output target. A port whose medium does not open is left closed and not in
// use. 0 or 2 after printing.
[[nodiscard]] int open_port(port_object& port, const char* port_name, uint32_t bitrate, uint32_t devIdx);

// open_port of a port word already read by parse_port_name (and found
// openable): the word is not read again.
[[nodiscard]] int open_parsed_port(port_object& port, const port_name_fields& fields, uint32_t bitrate,
                                   uint32_t devIdx);

// Closes the port's medium (if open) and frees it. 0, or the close's 2.
[[nodiscard]] int close_port(port_object& port);

// Creates (truncating) a RIF log file, unbuffered so that each record is one
// write. Null after "Failed to open file '<path>' for write. Errno <n> '<text>'".
[[nodiscard]] FILE* open_rif_log_file(const console_out& out, const char* path);

// Makes the port's RIF receiver write its log records to file
// (log_file_writer); null detaches. The file stays the caller's.
void attach_rif_log_file(port_object& port, FILE* file);
