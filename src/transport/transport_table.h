// The table of open transports. A port word (u4, i28-1, e0, ...) becomes a
// device index, one of four slots is allocated for it and its medium opened;
// everything above this table reaches a device through the slot's exchange
// operation, addressed by device index alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <pthread.h>

#include "protocol/zeq_types.h"
#include "transport/device_index.h"
#include "transport/port_name.h"

// ---- Sizes ------------------------------------------------------------------

constexpr size_t TRANSPORT_SLOT_COUNT = 4;
constexpr uint32_t TRANSPORT_DEFAULT_TIMEOUT_MS = 500;
constexpr uint32_t UART_DEFAULT_BITRATE = 115200;
constexpr size_t RIF_RAW_SIZE = 8208;      // the raw buffer of a RIF receiver
constexpr size_t RIF_RAW_LIMIT = 8206;     // most bytes of one outgoing frame or one read
constexpr size_t RIF_PAYLOAD_SIZE = 4096;  // most bytes of one message's payload
constexpr size_t ETH_DEVICE_NAME_SIZE = 256;
constexpr size_t TRANSPORT_REPLY_CAPACITY = 4096;  // what every caller of exchange passes

// ---- Slot -------------------------------------------------------------------

struct transport_slot;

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
    int (*close)(transport_slot& slot);

    // Sends one complete request frame and waits at most timeout_ms, counted
    // from the moment the request was sent, for the reply frame. reply_length
    // is 0 while waiting and the reply's length on success; at most
    // reply_capacity bytes are ever written to reply. Reopens a slot that is
    // not open with default settings first. 0 with a reply in reply, or 2
    // after printing the transport's message; a wait that ran out sets
    // slot.timed_out, which the caller clears before each exchange. Does not
    // take the slot's lock.
    int (*exchange)(transport_slot& slot, const uint8_t* request, uint32_t request_length, uint8_t* reply,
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

struct transport_slot {
    const transport_ops* ops;  // null until a transport attached
    uint32_t devIdx;           // as the caller gave it, bit 31 included
    uint32_t bitrate;          // UART: baud; I2C: kHz
    uint8_t is_open;
    uint8_t i2c_address;
    uint32_t port_number;  // UART: port number 0-255; I2C: adapter index
    rif_receiver rif;
    eth_state eth;
    std::optional<slot_mutex> lock;  // created at allocation, destroyed at release
    uint8_t in_use;
    uint32_t timeout_ms;  // 500 at allocation; a caller may change it around one operation
    uint8_t timed_out;    // the last exchange waited out timeout_ms without a reply
};

using transport_slots = transport_slot[TRANSPORT_SLOT_COUNT];

// The slots are all zero at start and live apart from the table's one
// non-zero field, so that they stay in zero-filled memory that a run touches
// only where it uses them.
struct transport_table {
    uint32_t current_devIdx;
    transport_slots& slots;
};

// The process's one table.
[[nodiscard]] transport_table& transports();

// ---- Process-wide flags read by the transports ------------------------------

[[nodiscard]] bool transport_debug();    // /debug
[[nodiscard]] bool transport_dry_run();  // /nosend: nothing is written to a device
void set_transport_flags(bool debug, bool dry_run);

// /debug as known before the first port opens: a port, adapter or interface
// that fails to open then says why on a line of its own. Set by the entry.
[[nodiscard]] bool open_diagnostics();
void set_open_diagnostics(bool on);

// ---- Operations -------------------------------------------------------------

// Opens the default transport of the run from the port word and /bitrate
// (0: the transport's default) and makes it current. Fails silently with 2
// while a current transport exists; on any failure no transport is current.
[[nodiscard]] int init_transport(const char* port_name, uint32_t bitrate);

// Allocates a slot for devIdx and opens its medium. A slot whose medium does
// not open is freed again. 0 or 2 after printing.
[[nodiscard]] int open_transport(const char* port_name, uint32_t bitrate, uint32_t devIdx);

// The slot for a device index, or null. Bit 31 clear stands for the current
// transport (the first slot in use when there is none); bit 31 set is the key.
[[nodiscard]] transport_slot* get_transport(uint32_t devIdx);

// Creates (truncating) a RIF log file, unbuffered so that each record is one
// write. Null after "Failed to open file '<path>' for write. Errno <n> '<text>'".
[[nodiscard]] FILE* open_rif_log_file(const char* path);

// Makes the slot's RIF receiver write its log records to file (log_file_writer);
// nothing for no slot. The file stays the caller's.
void attach_rif_log_file(transport_slot* slot, FILE* file);

// What a command asks of its transport beyond the port itself.
struct transport_options {
    bool debug;                // /debug
    bool dry_run;              // /nosend
    const char* rif_log_file;  // the file RIF log records go to; null for none
    int32_t interrupt_pin;     // -1: not given
};

// Command set-up after init_transport: creates the RIF log file and attaches
// it to the current transport, sets the debug and dry-run flags, refuses an
// interrupt pin. log_file receives the open log file or null; it stays owned
// by the table and is closed by deinit_transport.
[[nodiscard]] int apply_transport_options(const transport_options& options, FILE*& log_file);

// True when the last apply_transport_options was asked for a RIF log file and
// could not create it (its message printed). The capture commands, whose file
// is the job, end on it; the other commands go on without the file.
[[nodiscard]] bool rif_log_file_failed();

// Automatic detection runs one command set-up and tear-down per port in one
// run. While the RIF log file is held, only the first apply_transport_options
// of the run creates it (truncating); the later ones attach the same open file
// to their transport, and deinit_transport detaches it without closing it, so
// the file receives the records of every port in turn. The release closes it.
void hold_rif_log_file();
void release_rif_log_file();

// End of a command: detaches and closes the RIF log file, closes the current
// transport and frees its slot, clears the current device index. 2 when there
// was no transport or its close failed.
[[nodiscard]] int deinit_transport();

// Closes a slot's medium (if open) and frees the slot. 0, or the close's 2.
[[nodiscard]] int release_transport(transport_slot& slot);
