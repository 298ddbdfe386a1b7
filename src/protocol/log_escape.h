// The escape framing of RIF messages on a UART and of the records of log
// capture files, written and read in this one place: a frame is 1B <kind>,
// its bytes with every 1B doubled, 1B B0. A capture record is a frame of kind
// AF whose body is the arrival time (seconds since 1970 UTC, low 32 bits, and
// microseconds within the second, both u32 little-endian) and the message.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t RIF_ESC = 0x1B;
constexpr uint8_t RIF_END = 0xB0;
constexpr uint8_t RIF_KIND_LOG = 0xA1;
constexpr uint8_t RIF_KIND_RESPONSE = 0xA2;
constexpr uint8_t LOG_RECORD_KIND = 0xAF;  // a stored, time-stamped log message

constexpr size_t LOG_RECORD_TIMESTAMP_SIZE = 8;
constexpr size_t LOG_RECORD_MAX_BODY = 264;     // 8 timestamp bytes + 256 message bytes
constexpr size_t LOG_RECORD_MAX_MESSAGE = 256;
constexpr size_t LOG_RECORD_MAX_SIZE = 528;     // a body of 264 bytes all escaped, plus framing

// ---- Writing ----------------------------------------------------------------

// A frame composed into a caller's buffer. Nothing is written beyond
// `capacity`; a frame that does not fit sets `overflow`, and its bytes are
// then not usable.
struct escape_writer {
    uint8_t* out;
    size_t capacity;
    size_t length;
    bool overflow;
};

// Starts a frame of `kind` (1B <kind>) at the start of `out`.
[[nodiscard]] escape_writer escape_begin(uint8_t* out, size_t capacity, uint8_t kind);
// Appends bytes, every 1B doubled.
void escape_append(escape_writer& writer, const uint8_t* bytes, size_t count);
// Ends the frame (1B B0).
void escape_end(escape_writer& writer);
// Appends bytes as they are (what follows a frame on the wire).
void escape_append_raw(escape_writer& writer, const uint8_t* bytes, size_t count);

// How many of `count` bytes are 1B, that is what escaping adds.
[[nodiscard]] size_t escape_count(const uint8_t* bytes, size_t count);

// The 8 timestamp bytes of a record body for an arrival time.
void put_log_timestamp(uint64_t arrival_us, uint8_t (&timestamp)[LOG_RECORD_TIMESTAMP_SIZE]);

// The length of the record of a message of `length` bytes that arrived at
// `arrival_us`: 8 + length + the escapes of timestamp and message + 4.
[[nodiscard]] size_t log_record_length(uint64_t arrival_us, const uint8_t* message, size_t length);

// Composes the record of a message into `record`. Its length, or 0 when the
// message is longer than 256 bytes or the record would exceed 528 bytes.
[[nodiscard]] size_t write_log_record(uint64_t arrival_us, const uint8_t* message, size_t length,
                                      uint8_t (&record)[LOG_RECORD_MAX_SIZE]);

// ---- Reading ----------------------------------------------------------------

// Where a reader of escape framing stands. The values are the states of the
// RIF parser and of the capture file reader.
enum escape_state : uint32_t {
    ESCAPE_OUTSIDE = 0,         // between frames
    ESCAPE_OUTSIDE_AFTER_1B = 1,  // a 1B between frames
    ESCAPE_INSIDE = 2,          // in a frame
    ESCAPE_INSIDE_AFTER_1B = 3,  // a 1B in a frame
};
constexpr uint32_t ESCAPE_STATE_COUNT = 4;

// What one byte meant.
enum escape_event : int32_t {
    ESCAPE_WAIT = 0,        // a 1B: its meaning comes with the next byte
    ESCAPE_STRAY = 1,       // a byte between frames
    ESCAPE_STRAY_1B = 2,    // 1B 1B between frames: the first 1B was stray, the second may start a frame
    ESCAPE_STRAY_PAIR = 3,  // 1B and a byte that is no kind, between frames: both stray
    ESCAPE_START = 4,       // 1B <kind> between frames: a frame of that kind begins
    ESCAPE_RESTART = 5,     // 1B <kind> inside a frame: that frame is cut short and a new one begins
    ESCAPE_DATA = 6,        // the byte (or the 1B of 1B 1B) is a data byte of the frame
    ESCAPE_END = 7,         // 1B B0: the frame ends
    // 1B and a byte that is neither 1B, B0 nor a kind, inside a frame. The
    // state stays after the 1B; the reader decides what follows.
    ESCAPE_UNKNOWN_PAIR = 8,
};

// The kinds of frame a reader takes.
struct escape_kinds {
    const uint8_t* kinds;
    size_t count;
};
inline constexpr uint8_t RIF_FRAME_KINDS[] = {RIF_KIND_LOG, RIF_KIND_RESPONSE};
inline constexpr uint8_t CAPTURE_FRAME_KINDS[] = {LOG_RECORD_KIND};
inline constexpr escape_kinds RIF_KINDS{RIF_FRAME_KINDS, sizeof RIF_FRAME_KINDS};
inline constexpr escape_kinds CAPTURE_KINDS{CAPTURE_FRAME_KINDS, sizeof CAPTURE_FRAME_KINDS};

// Reads one byte from `state` (one of escape_state; any other value is left
// as it is and gives ESCAPE_STRAY) and moves the state on.
[[nodiscard]] escape_event read_escaped(uint32_t& state, uint8_t byte, const escape_kinds& kinds);

// The arrival time in the first 8 bytes of a record body: seconds and
// microseconds.
void get_log_timestamp(const uint8_t* body, uint32_t& seconds, uint32_t& microseconds);
