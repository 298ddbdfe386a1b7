// The record of one run: what a factory keeps of every board (which port and
// chip, what was asked, what came back, how long it took, what failed and
// where). The tool fills one per run and appends it to its report file; a
// library session fills one per call. The record holds values only; one
// composer (report/record_json.h) writes it as JSON for both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flash/flash_report.h"
#include "protocol/fw_identity.h"
#include "protocol/zeq_types.h"
#include "transport/port_description.h"

// The format of the record's JSON. Within one version fields are only added:
// none is removed, renamed or given another type.
constexpr uint32_t RUN_RECORD_FORMAT_VERSION = 1;

constexpr size_t RECORD_WORD_SIZE = 128;          // a port word, a command name
constexpr size_t RECORD_PATH_SIZE = 4096;         // an image path
constexpr size_t RECORD_PORTS_MAX = 16;           // entries of a command that runs on several ports
constexpr size_t RECORD_STAGES_MAX = 8;           // flash stages a call went through
constexpr size_t RECORD_IDENTITY_LINE_SIZE = 128;

// Where in a run a failure happened. The names are the record's vocabulary.
enum record_stage : uint32_t {
    RECORD_STAGE_NONE = 0,
    RECORD_STAGE_PORT_OPEN,     // the port did not open or could not be set up
    RECORD_STAGE_EXCHANGE,      // a request got no valid reply (time-out, link lost, bad frame)
    RECORD_STAGE_RESULT,        // the chip answered with an error result code
    RECORD_STAGE_CHIP_POLL,     // flash stages, as the flash calls name them
    RECORD_STAGE_IMAGE_CHECK,
    RECORD_STAGE_FILE,
    RECORD_STAGE_RANGE,
    RECORD_STAGE_IDLE_WAIT,
    RECORD_STAGE_PROGRAM,
    RECORD_STAGE_VERIFY,
    RECORD_STAGE_CAPTURE,       // a capture could not read its port or write its files
    RECORD_STAGE_DISCOVERY,     // discovery found no network or could not finish
    RECORD_STAGE_LISTING,       // a medium's ports could not be listed
    RECORD_STAGE_DECODE,        // ZEQPARSE: the packet did not decode
    RECORD_STAGE_LOG_FILE,      // the RIF log file could not take a record
    RECORD_STAGE_CANCELLED,     // the owner of the port asked it to stop
    RECORD_STAGE_SIGNAL,        // SIGINT or SIGTERM ended the run
    RECORD_STAGE_COUNT
};

// The record's name of a stage ("port_open", ...); "none" for NONE.
[[nodiscard]] const char* record_stage_name(record_stage stage);
// The record stage of a flash stage.
[[nodiscard]] record_stage record_stage_of_flash(flash_stage stage);

// The port a command ran on.
struct record_port {
    bool present;
    char word[RECORD_WORD_SIZE];  // as given on the command line or to open
    int32_t transport;            // transport_type; -1 when the word named none
    bool opened;                  // the port opened
    port_description description; // what the host knows of its device
};

// The chip's identity, when the command read one.
struct record_chip {
    bool present;
    fw_identity identity;
};

// A leaf request and what came back.
struct record_leaf {
    bool present;
    uint32_t leaf;
    uint32_t size;             // asked for (get) or sent (set)
    int32_t result_code;
    bool has_value;            // the reply carried data
    uint16_t value_length;
    uint8_t value[ZEQ_MAX_DATA_SIZE];
};

// A flash stage the call went through and how long it took.
struct record_stage_time {
    flash_stage stage;
    uint32_t ms;
};

// A flash call (ERASE, BURN, VERIFY, LOAD) and how it went.
struct record_flash {
    bool present;
    const char* operation;     // "erase", "burn", "verify", "load"
    int32_t bank;              // -1 for LOAD
    bool has_image;            // image_path holds the image's path
    bool image_hashed;         // the file could be read whole
    uint8_t image_sha256[32];
    uint64_t image_size;
    int32_t block_size;        // the size the call used; -1 when it never chose one
    uint64_t bytes_written;    // image bytes sent to the chip (BURN, LOAD)
    uint32_t retries;
    uint32_t elapsed_ms;
    size_t stage_count;
    record_stage_time stages[RECORD_STAGES_MAX];
    bool differs;
    flash_difference difference;
    uint32_t leaves_loaded;    // LOAD of a UPT file
    uint32_t leaves_seen;
    char image_path[RECORD_PATH_SIZE];  // last: read only when has_image
};

// A capture (MONITOR, FWLOGS, TBALOGS).
struct record_capture {
    bool present;
    uint64_t messages;
    uint64_t bytes;
    uint64_t lost;
};

// Discovery (DISCOVER-MAC).
struct record_discovery {
    bool present;
    uint32_t units;
};

// Why the run (or one of its ports) failed.
struct record_error {
    bool present;
    record_stage stage;
    bool has_code;             // a ZEQ result code belongs to the failure
    int32_t code;
    bool timed_out;
};

// One port of a command that runs on several (MULTIPORT-ZEQGET, the
// automatic detection of ua, ia and ea).
struct record_port_entry {
    record_port port;
    record_chip chip;
    record_leaf leaf;
    record_error error;
};

struct run_record {
    // The run.
    uint64_t start_unix_ms;          // wall clock at the start
    uint32_t start_tick_ms;          // monotonic tick at the start, for duration_ms
    char host[RECORD_WORD_SIZE];
    int argc;                        // the command line without the program name
    const char* const* argv;         // held by the caller for the record's life
    char command[RECORD_WORD_SIZE];  // the keyword, as the usage names it
    int exit_status;                 // 0..255, as the process exits
    int signal;                      // 0, or the signal that ended the run
    uint32_t duration_ms;

    // What it ran on and what came back. The small parts first and the
    // large buffers last: a record is large and mostly unused, and what a run
    // never touches costs it nothing.
    record_port port;
    record_chip chip;
    record_capture capture;
    record_discovery discovery;
    record_error error;
    size_t port_count;
    record_leaf leaf;    // its value is not cleared: read only up to value_length
    record_flash flash;  // its image path is not cleared: read only when has_image

    // The ports of a command that runs on several, taken with add_port_entry.
    // Entries past port_count are not cleared.
    record_port_entry ports[RECORD_PORTS_MAX];
};

// Clears the record (all but its large buffers, which are read only as far
// as they were filled) and stamps its start (wall clock, tick, host name).
void begin_run_record(run_record& record, const char* command);
// begin_run_record for a record in memory known to be all zero (fresh
// anonymous pages): only the start is stamped, and pages a run never uses
// are never touched.
void begin_zeroed_run_record(run_record& record, const char* command);
// Stamps the end: exit status (taken modulo 256) and duration.
void end_run_record(run_record& record, int exit_status);

// A cleared entry for the next port of the record, or null when the record
// holds RECORD_PORTS_MAX already.
[[nodiscard]] record_port_entry* add_port_entry(run_record& record);

// The port word a run opens, and after the open what the host knows of it.
void record_port_word(record_port& port, const char* word, int32_t transport);
void record_port_opened(record_port& port, const port_object& opened);

// Appends what fits of text (count bytes) to buffer[length, capacity): the
// text a run or a call printed, kept for its record. What does not fit sets
// truncated; nothing is ever written past capacity.
void keep_output(char* buffer, size_t capacity, size_t& length, bool& truncated, const char* text, size_t count);

// A leaf request's outcome.
void record_leaf_result(record_leaf& leaf, uint32_t address, uint32_t size, int32_t result_code,
                        const uint8_t* value, size_t value_length);

void record_identity(record_chip& chip, const fw_identity& identity);

// A leaf request's outcome as the tool prints it, for the tool's commands and
// the library's calls alike: the request (leaf address, size asked or sent)
// and its result; the value only of an OK reply; for a get of the identity
// leaf that returned the whole identity, the chip as well; a failure as
// record_leaf_failure records it.
void record_leaf_outcome(record_leaf& leaf, record_chip& chip, record_error& error, bool get, uint32_t address,
                         uint32_t size, int32_t result, const uint8_t* value, size_t value_count, bool timed_out);

// The first failure of a run is the one recorded; later calls leave it.
void record_failure(record_error& error, record_stage stage);
void record_failure_code(record_error& error, record_stage stage, int32_t code, bool timed_out);

// A leaf result as a failure: an exchange error or a result the chip refused
// with; nothing for ZEQ_RESULT_OK.
void record_leaf_failure(record_error& error, int32_t result_code, bool timed_out);
