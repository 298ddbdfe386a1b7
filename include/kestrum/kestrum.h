/*
 * libkestrum: the engine of the kestrum command-line tool for programs.
 *
 * A session opens one port (the port words of the command line: u<N>,
 * i<addr>[-<adapter>], e<N>[-<mac>]) once and then issues any number of
 * requests on it: leaf reads and writes, the firmware identity, the flash
 * commands, discovery and RIF log capture. The requests, their frames, time-outs
 * and retries are those of the command-line tool.
 *
 * Results. Every function that can fail returns KESTRUM_OK (0) or one of the
 * negative KESTRUM_ERROR_* values below. A ZEQ request that the chip answered
 * with a result other than OK gives KESTRUM_ERROR_ZEQ and its result code in
 * the result-code out-parameter (or field); kestrum_result_name() and
 * kestrum_result_text() name it.
 *
 * Output. The library never writes to standard output or standard error.
 * Every piece of text the command-line tool would have printed for the same
 * work (result lines, value lines, progress percentages, the messages of
 * failures, /debug traffic) is handed to the session's message callback, one
 * call per piece, exactly as the tool would have written it (lines end in
 * "\n" or "\r\n"; progress pieces are "\r<percent>%"). Without a callback the
 * text is dropped.
 *
 * Sessions and threads. A session may be used from any thread, one call at
 * a time: a second call on a session while one runs waits for it to end.
 * Different sessions run at the same time, captures included; only what the
 * host truly shares (the one open I2C adapter, the loaded adapter and
 * capture libraries, the port listing) is taken in turn, for as long as one
 * transfer or one look-up. Sessions are made at open: their number is
 * bounded only by memory and by the ports there are. Callbacks run on the
 * calling thread, inside the call. A callback may call the library for other
 * sessions, and kestrum_cancel() for any session; a call on the session
 * whose callback is running fails with KESTRUM_ERROR_THREAD (it would wait
 * for itself). Two threads must not use a session that one of them is
 * closing: kestrum_close() ends the session for every thread.
 *
 * Cancel. kestrum_cancel() stops the session's running call at its next
 * request boundary: between flash blocks, between capture reads, and at the
 * latest when the exchange on the wire ends or times out. The call then
 * returns KESTRUM_ERROR_CANCELLED. Every call clears the session's cancel
 * request when it starts (once it has the session to itself): a cancel made
 * while no call runs on the session, or while the next call still waits
 * for the session, is dropped and cancels nothing.
 *
 * Compatibility. Error values and record fields are never reused or
 * renumbered; new ones are added. Records that are new in this version begin
 * with a `size` member that the caller sets to sizeof the record as it was
 * built; later fields are appended and a library reads and writes only the
 * fields the caller's size covers.
 *
 * Records are plain C structures filled by the library; zero-initialize the
 * option records to get the command line's defaults. Strings are
 * NUL-terminated.
 */
#ifndef KESTRUM_KESTRUM_H
#define KESTRUM_KESTRUM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KESTRUM_API __attribute__((visibility("default")))
#else
#define KESTRUM_API
#endif

/* ---- Results ------------------------------------------------------------ */

enum {
    KESTRUM_OK = 0,
    KESTRUM_ERROR_ARGUMENT = -1,    /* a null pointer, a closed session, a bad port word, a size out of
                                       range, a buffer too small */
    KESTRUM_ERROR_NOT_OPEN = -2,    /* the port could not be opened (the reason went to the message callback) */
    KESTRUM_ERROR_TRANSPORT = -3,   /* the exchange failed other than by a time-out */
    KESTRUM_ERROR_TIMEOUT = -4,     /* no reply within the time-out */
    KESTRUM_ERROR_ZEQ = -5,         /* the chip answered with a result other than OK: see the result code */
    KESTRUM_ERROR_SESSIONS = -6,    /* memory for a new session could not be had */
    KESTRUM_ERROR_FAILED = -7,      /* the command failed; its messages went to the message callback
                                       and are kept for kestrum_last_message() */
    KESTRUM_ERROR_VERIFY = -8,      /* kestrum_verify(): the flash differs from the image */
    KESTRUM_ERROR_THREAD = -9,      /* called from inside a callback of the same session */
    KESTRUM_ERROR_UNSUPPORTED = -10, /* not possible on this port (kestrum_capture() on a port other than UART) */
    KESTRUM_ERROR_CANCELLED = -11   /* kestrum_cancel(), or a progress event callback that returned nonzero,
                                       stopped the call */
};

/* Result codes of ZEQ requests (int32_t): 0 OK; 1 to 7 the chip's frame
 * errors; -14 the request could not be built, -15 the exchange failed, -16 the
 * reply did not decode; 0x10000 + status for a host interface status other
 * than 100 (0x10062: "HostIf command not supported"). The calls turn -14
 * into KESTRUM_ERROR_ARGUMENT, -15 into KESTRUM_ERROR_TIMEOUT when the reply
 * did not come within the time-out and KESTRUM_ERROR_TRANSPORT otherwise,
 * -16 into KESTRUM_ERROR_TRANSPORT, and every other code but 0 into
 * KESTRUM_ERROR_ZEQ. */

/* The name of a result code, e.g. "HostIf command not supported"; "Unknown
 * error code" for a code without a name. Static text. */
KESTRUM_API const char* kestrum_result_name(int32_t code);

/* The text of the result line the command-line tool prints for a code, e.g.
 * "00010062 (HostIf command not supported)" (the line is
 * "ZEQ code: <text>\n"). Valid until the next call of this function in the
 * same thread. */
KESTRUM_API const char* kestrum_result_text(int32_t code);

/* The name of a KESTRUM_ERROR_* value, e.g. "KESTRUM_ERROR_TIMEOUT". Static text. */
KESTRUM_API const char* kestrum_error_name(int error);

/* The library's version, e.g. "1.0.0.57": the version of the kestrum tool it
 * was built with. Static text. */
KESTRUM_API const char* kestrum_version(void);

/* ---- Sessions ----------------------------------------------------------- */

typedef struct kestrum_session kestrum_session;

/* Receives a piece of text the command-line tool would have printed:
 * `length` bytes, not NUL-terminated. */
typedef void (*kestrum_message_fn)(const char* text, size_t length, void* user);

typedef struct kestrum_options {
    uint32_t bitrate;               /* UART baud or I2C kHz; 0: the default (115200, 400) (/bitrate) */
    int debug;                      /* nonzero: timing lines and traffic dumps (/debug) */
    int dry_run;                    /* nonzero: nothing is written to the device (/nosend) */
    const char* rif_log_file;       /* UART: every RIF log message of the session goes to this
                                       capture file, created or truncated at the open (/rif-log-file);
                                       NULL: none */
    kestrum_message_fn on_message;  /* NULL: the text is dropped */
    void* message_user;             /* handed to on_message */
    uint32_t timeout_ms;            /* what an exchange waits for its reply, 1 to 60000 ms; 0: 500
                                       (/timeout); more than 60000 is refused (ARGUMENT) */
} kestrum_options;

/* Opens the port named by `port_word` and a session on it. `options` NULL
 * means all defaults. An Ethernet port without a MAC ("e<N>") listens for the
 * chip's beacon here, once for the session's life. I2C sessions share the
 * one open adapter: a port on another adapter than that of an open I2C
 * session does not open (NOT_OPEN). On success *session is
 * the new session; on failure it is NULL and the reason went to the message
 * callback: the tool's line (e.g. "Failed to open port 'COM100' ") and, where
 * known, the reason on a line of its own (the line the tool adds with /debug,
 * e.g. "Device '/dev/pts/4': held by process 1234 (kestrum-sim)"). The options' strings are
 * copied. A port that a session of this program has open already does not
 * open again (NOT_OPEN, "Port '<word>' is already open in this program");
 * Ethernet sessions to different chip MACs on one interface are different
 * ports, and each receives only its own chip's replies. Errors: ARGUMENT
 * (null pointer, a port word the command line refuses, or one of automatic
 * detection: "ua", "ia", "ea"), NOT_OPEN, SESSIONS. */
KESTRUM_API int kestrum_open(const char* port_word, const kestrum_options* options, kestrum_session** session);

/* Closes the port and ends the session (and its RIF log file); `session` is
 * invalid afterwards, also when the port's close failed (KESTRUM_ERROR_TRANSPORT).
 * A call running on the session from another thread is waited for (cancel
 * it first to have it end soon). NULL is accepted and does nothing. From
 * inside one of the session's own callbacks: KESTRUM_ERROR_THREAD. */
KESTRUM_API int kestrum_close(kestrum_session* session);

/* Asks the session's running call to stop (see "Cancel" above). Only sets a
 * flag: callable from any thread, from a signal handler (it is
 * async-signal-safe) and from a callback. The session must be open (not
 * closed or being closed). KESTRUM_OK, or ARGUMENT for NULL. */
KESTRUM_API int kestrum_cancel(kestrum_session* session);

/* Most bytes kestrum_last_message() holds, its terminating NUL included. */
#define KESTRUM_LAST_MESSAGE_SIZE 4096

/* The text of the session's last call when it failed (returned anything but
 * KESTRUM_OK): the lines the call handed to the message callback, whether
 * a callback is set or not, without the progress pieces ("\r<percent>%").
 * When they are more than KESTRUM_LAST_MESSAGE_SIZE - 1 bytes, the last
 * whole lines that fit. "" after a call that succeeded, and before the
 * first call. NUL-terminated, owned by the session and valid until the next
 * call on it (by any thread) or its close; read it from the thread that
 * made the call. NULL for a NULL session. */
KESTRUM_API const char* kestrum_last_message(kestrum_session* session);

/* ---- Leaf requests ------------------------------------------------------ */

/* A ZEQ destination: chip MAC, TPG and subsystem id. Functions taking a
 * `const kestrum_dest*` use the command line's default (MAC 000000000000,
 * TPG 0000, subsystem FFFF) for NULL. */
typedef struct kestrum_dest {
    uint8_t mac[6];
    uint8_t tpg[2];
    uint16_t subsystem_id;
} kestrum_dest;

/* Most bytes a leaf value, a set's data or a get's parameters can have. */
#define KESTRUM_MAX_DATA 4068

/* Reads `size` bytes of a leaf (ZEQGET), or with `params` not NULL sends
 * `params_len` parameter bytes along (ZEQGETP). The reply's data (for a plain
 * get at most `size` bytes) go to `out` and their number to *out_len; the
 * request's result code goes to *result_code (may be NULL). With
 * KESTRUM_ERROR_ZEQ the chip's data, if any, are still delivered. Data that
 * do not fit `capacity` give KESTRUM_ERROR_ARGUMENT with *out_len the number
 * needed. A `size` or `params_len` above KESTRUM_MAX_DATA gives
 * KESTRUM_ERROR_ARGUMENT before anything is sent. */
KESTRUM_API int kestrum_get(kestrum_session* session, const kestrum_dest* dest, uint32_t leaf, uint32_t size,
                            const uint8_t* params, size_t params_len, uint8_t* out, size_t capacity, size_t* out_len,
                            int32_t* result_code);

/* Writes `len` bytes to a leaf (ZEQSET). *result_code as for kestrum_get. A
 * `len` above KESTRUM_MAX_DATA gives KESTRUM_ERROR_ARGUMENT before anything
 * is sent. */
KESTRUM_API int kestrum_set(kestrum_session* session, const kestrum_dest* dest, uint32_t leaf, const uint8_t* data,
                            size_t len, int32_t* result_code);

/* ---- Firmware identity -------------------------------------------------- */

/* Chip families (the numbers of kestrum_fw_identity.family). */
enum {
    KESTRUM_FAMILY_NONE = 0,
    KESTRUM_FAMILY_BRESKA = 1,
    KESTRUM_FAMILY_QN41 = 2,
    KESTRUM_FAMILY_QP52 = 3,
    KESTRUM_FAMILY_QN63 = 4,
    KESTRUM_FAMILY_QP7400 = 5,
    KESTRUM_FAMILY_QP7500 = 6,
    KESTRUM_FAMILY_QN8600 = 7
};
/* Link sides (kestrum_fw_identity.side). */
enum { KESTRUM_SIDE_TX = 0, KESTRUM_SIDE_RX = 1, KESTRUM_SIDE_NONE = 2 };

/* The 8-byte firmware identity, decoded. */
typedef struct kestrum_fw_identity {
    uint8_t raw[8];          /* as read, b0 first */
    int32_t family;          /* KESTRUM_FAMILY_* */
    int32_t side;            /* KESTRUM_SIDE_* */
    uint8_t major, minor, build;
    uint8_t wait_state;      /* 1: waiting for an internal-RAM load (QP52 and later) */
    char family_name[16];    /* as the identity line prints it: "QP52", "QN41", ..., "Unknown" */
    char side_name[8];       /* "TX", "RX" or "NONE" */
    char text[64];           /* the identity line without its line end: "QP52 1.21.1  [C011510600000006]" */
    int32_t result_code;     /* kestrum_identity(): the read's result code */
} kestrum_fw_identity;

/* Reads and decodes the identity leaf (00010300, 8 bytes) of the chip at
 * `dest`. The messages are those of "ZEQGET 00010300 8". */
KESTRUM_API int kestrum_identity(kestrum_session* session, const kestrum_dest* dest, kestrum_fw_identity* identity);

/* ---- Flash -------------------------------------------------------------- */

/* Receives the progress of a flash command in percent, 0 first and 100 at
 * the end of a success (the percentages the command-line tool prints). */
typedef void (*kestrum_progress_fn)(int percent, void* user);

/* The options of the flash commands; all zero: the defaults. */
typedef struct kestrum_flash_options {
    int32_t block_size;         /* 0: not given (448) (/block-size) */
    uint32_t eprom_leaf;        /* 0: the default EPROM leaf (/eprom-leaf-address) */
    int include_given;          /* program only this range of the image (/image-include) */
    uint32_t include_address, include_size;
    int exclude_given;          /* program all but this range (/image-exclude) */
    uint32_t exclude_address, exclude_size;
    kestrum_progress_fn progress; /* NULL: none */
    void* progress_user;
} kestrum_flash_options;

/* ERASE of a flash bank (0xFF: the whole flash), BURN and VERIFY of an Intel
 * HEX image into a bank, LOAD of an image into the internal RAM or of a UPT
 * file's leaves. `options` NULL: the defaults. They poll the chip first, as the
 * command-line commands do; a chip that never answers gives
 * KESTRUM_ERROR_TIMEOUT, any other failure KESTRUM_ERROR_FAILED and, for
 * kestrum_verify(), a difference KESTRUM_ERROR_VERIFY (the messages say
 * where); kestrum_cancel() gives KESTRUM_ERROR_CANCELLED.
 *
 * What a cancel leaves. A cancelled BURN stops between two blocks: the
 * blocks sent before the cancel hold the image's bytes (a block is one
 * request: the one on the wire when the cancel came is written whole or not
 * at all), and the rest of the bank keeps what it held before the burn.
 * The bank then holds a partial image: VERIFY of the image fails until it is
 * burned again, and the chip must not be started from that bank. A
 * cancelled ERASE leaves the bank partly erased or whole as the chip had
 * got; a cancelled VERIFY or chip poll changes nothing; a cancelled LOAD
 * leaves the internal RAM or the leaves partly loaded (the chip keeps
 * waiting for a RAM image it has not been told to start). */
KESTRUM_API int kestrum_erase(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                              const kestrum_flash_options* options);
KESTRUM_API int kestrum_burn(kestrum_session* session, const kestrum_dest* dest, uint8_t bank, const char* file,
                             const kestrum_flash_options* options);
KESTRUM_API int kestrum_verify(kestrum_session* session, const kestrum_dest* dest, uint8_t bank, const char* file,
                               const kestrum_flash_options* options);
KESTRUM_API int kestrum_load(kestrum_session* session, const kestrum_dest* dest, const char* file,
                             const kestrum_flash_options* options);

/* The stages of a flash call, in their order (kestrum_progress_event.stage,
 * kestrum_flash_result.stage). */
enum {
    KESTRUM_STAGE_NONE = 0,        /* nothing failed */
    KESTRUM_STAGE_CHIP_POLL = 1,   /* the chip's identity is read (no port, or no answer) */
    KESTRUM_STAGE_IMAGE_CHECK = 2, /* the image is checked: damaged, not described, not for this chip,
                                      or the chip takes no load */
    KESTRUM_STAGE_FILE = 3,        /* the image file is opened */
    KESTRUM_STAGE_RANGE = 4,       /* the partial ranges are checked */
    KESTRUM_STAGE_IDLE_WAIT = 5,   /* the flash is waited for until it is idle (ERASE's whole wait) */
    KESTRUM_STAGE_PROGRAM = 6,     /* erasing, writing, loading the internal RAM or the leaves */
    KESTRUM_STAGE_VERIFY = 7       /* reading the flash back and comparing */
};

/* How far a flash call has come. `done` and `total` count in the unit of the
 * stage: KESTRUM_STAGE_PROGRAM and KESTRUM_STAGE_VERIFY of an image, bytes
 * of the image file handed to the chip of the file's size; ERASE's
 * KESTRUM_STAGE_IDLE_WAIT, milliseconds waited of its time-out. A stage's
 * first event has done 0; the last event of a stage that completed has done
 * == total. The events come when the tool prints a percentage (at most
 * about every half second, and at the start and end of a stage). */
typedef struct kestrum_progress_event {
    size_t size;     /* sizeof(kestrum_progress_event) of the library */
    int stage;       /* KESTRUM_STAGE_* */
    uint64_t done;
    uint64_t total;
} kestrum_progress_event;

/* Receives a progress event, inside the call; a nonzero return cancels the
 * call as kestrum_cancel() does (it ends with KESTRUM_ERROR_CANCELLED).
 * `event` is valid during the callback only. */
typedef int (*kestrum_progress_event_fn)(const kestrum_progress_event* event, void* user);

/* What is wrong with an image file (kestrum_flash_result.image_fault). The
 * values 1 to 7 are faults of one line (image_line names it). */
enum {
    KESTRUM_IMAGE_FAULT_NONE = 0,
    KESTRUM_IMAGE_FAULT_NOT_RECORD = 1,     /* the line is not an Intel HEX record */
    KESTRUM_IMAGE_FAULT_NOT_HEX_DIGIT = 2,  /* a character is not a hexadecimal digit */
    KESTRUM_IMAGE_FAULT_LENGTH = 3,         /* the record's length does not match the line */
    KESTRUM_IMAGE_FAULT_CHECKSUM = 4,       /* checksum mismatch */
    KESTRUM_IMAGE_FAULT_UNKNOWN_TYPE = 5,   /* unknown record type (image_record_type) */
    KESTRUM_IMAGE_FAULT_SHARED_WORD = 6,    /* records out of address order share a 4-byte word */
    KESTRUM_IMAGE_FAULT_SEGMENT_END = 7,    /* a record runs past the end of its segment */
    KESTRUM_IMAGE_FAULT_NO_END = 8,         /* the file has no end-of-file record */
    KESTRUM_IMAGE_FAULT_NOT_DESCRIBED = 9,  /* not a described firmware image (no header or bank table) */
    KESTRUM_IMAGE_FAULT_UPT_NOT_DESCRIBED = 10, /* not a described UPT file */
    KESTRUM_IMAGE_FAULT_INCOMPATIBLE = 11   /* an image for another chip: chip and image hold both identities */
};

/* How a flash call ended, filled by the _ex calls whenever they return
 * (after they have checked their arguments). */
typedef struct kestrum_flash_result {
    size_t size;             /* set by the caller: sizeof(kestrum_flash_result) */
    int stage;               /* KESTRUM_STAGE_* that failed or was cancelled; KESTRUM_STAGE_NONE on success */
    int32_t zeq_result;      /* the result code of the request that failed, or 0 */
    int timed_out;           /* nonzero: that request waited out its time-out */
    int differs;             /* nonzero: VERIFY found the flash unlike the image */
    uint32_t verify_address; /* the (last) difference found: its address, */
    uint8_t expected;        /* the image's byte */
    uint8_t actual;          /* and the flash's byte */
    uint32_t retries;        /* attempts made again after a failed one */
    uint32_t elapsed_ms;     /* from the start line to the end; 0 when the call ended before it */
    int image_fault;         /* KESTRUM_IMAGE_FAULT_*: what the image check found; NONE otherwise */
    uint32_t image_line;     /* a fault of one line: the line's number (from 1); else 0 */
    uint8_t image_record_type; /* KESTRUM_IMAGE_FAULT_UNKNOWN_TYPE: the record type found */
    kestrum_fw_identity chip;  /* KESTRUM_IMAGE_FAULT_INCOMPATIBLE: the chip's identity (result_code 0) */
    kestrum_fw_identity image; /* and the image's */
} kestrum_flash_result;

/* What the _ex flash calls take beyond kestrum_flash_options. All members but
 * `size` may be zero (NULL). */
typedef struct kestrum_flash_extras {
    size_t size;                              /* set by the caller: sizeof(kestrum_flash_extras) */
    kestrum_progress_event_fn progress_event; /* NULL: none (options->progress is still called) */
    void* progress_event_user;
    kestrum_flash_result* result;             /* NULL: not filled */
} kestrum_flash_extras;

/* The flash calls with typed progress and a result record. `extras` NULL:
 * as the calls without _ex. A `size` of extras or of its result record
 * below that of this version's record gives KESTRUM_ERROR_ARGUMENT. */
KESTRUM_API int kestrum_erase_ex(kestrum_session* session, const kestrum_dest* dest, uint8_t bank,
                                 const kestrum_flash_options* options, const kestrum_flash_extras* extras);
KESTRUM_API int kestrum_burn_ex(kestrum_session* session, const kestrum_dest* dest, uint8_t bank, const char* file,
                                const kestrum_flash_options* options, const kestrum_flash_extras* extras);
KESTRUM_API int kestrum_verify_ex(kestrum_session* session, const kestrum_dest* dest, uint8_t bank, const char* file,
                                  const kestrum_flash_options* options, const kestrum_flash_extras* extras);
KESTRUM_API int kestrum_load_ex(kestrum_session* session, const kestrum_dest* dest, const char* file,
                                const kestrum_flash_options* options, const kestrum_flash_extras* extras);

/* ---- Discovery ---------------------------------------------------------- */

#define KESTRUM_MAX_UNITS 8
#define KESTRUM_MAX_CHIPS 4
#define KESTRUM_MAX_PORTS 4
#define KESTRUM_MAX_TGROUPS 16
#define KESTRUM_NETWORK_TEXT_SIZE 131072

typedef struct kestrum_chip_port {
    uint16_t port_id;
    uint8_t phys_count;
    int32_t link_type;       /* 0 HDBT, 1 HDI */
    char link_type_name[24]; /* "LINK_TYPE_HDBT", ... */
} kestrum_chip_port;

typedef struct kestrum_tgroup {
    uint16_t unique_id;
    uint16_t port_id;        /* unique_id >> 6 */
    uint32_t tadaptor_bitmap;
} kestrum_tgroup;

typedef struct kestrum_chip {
    kestrum_dest address;
    uint32_t ports_count;
    kestrum_chip_port ports[KESTRUM_MAX_PORTS];
    uint32_t tgroups_count;
    kestrum_tgroup tgroups[KESTRUM_MAX_TGROUPS];
} kestrum_chip;

typedef struct kestrum_unit {
    kestrum_dest address;
    int32_t type;            /* 0 None, 1 EndNodeDeviceBreska, 2 EndNodeDevice, 3 DaisyChainDevice, 5 TSwitchDevice */
    char type_name[40];      /* "UNIT_TYPE_TSwitchDevice", ... */
    kestrum_fw_identity firmware;
    uint32_t chips_count;
    kestrum_chip chips[KESTRUM_MAX_CHIPS];
} kestrum_unit;

/* The network behind the local chip, as DISCOVER-MAC finds it. Large: keep it
 * off small stacks. */
typedef struct kestrum_network {
    kestrum_dest manager;
    uint32_t units_count;
    kestrum_unit units[KESTRUM_MAX_UNITS];
    int32_t result_code;     /* the result code of the request that failed, or 0 */
    size_t text_length;
    char text[KESTRUM_NETWORK_TEXT_SIZE]; /* the "Network Info:" tree DISCOVER-MAC prints */
} kestrum_network;

/* DISCOVER-MAC: fills *network. A request that failed gives its error (ZEQ,
 * TIMEOUT, TRANSPORT) with network->result_code; a local chip without a MAC
 * topology, or a network the engine cannot describe, KESTRUM_ERROR_FAILED.
 * The tree is printed to the message callback only on success, as the
 * command-line tool does. */
KESTRUM_API int kestrum_discover(kestrum_session* session, kestrum_network* network);

/* ---- RIF log capture ---------------------------------------------------- */

/* One RIF log message as it arrived. */
typedef struct kestrum_log_message {
    uint64_t time_us;        /* arrival, microseconds since 1970-01-01 UTC */
    const uint8_t* data;     /* valid during the callback only */
    size_t length;
} kestrum_log_message;

/* Receives a log message; a nonzero return ends the capture. */
typedef int (*kestrum_capture_fn)(const kestrum_log_message* message, void* user);

typedef struct kestrum_capture_limits {
    uint32_t duration_ms;    /* 0: no time limit */
    uint32_t max_messages;   /* 0: no limit on messages */
} kestrum_capture_limits;

/* Receives the RIF log messages of a UART session as they arrive and hands
 * each to `callback` (may be NULL), until the duration has passed, the
 * message limit is reached or the callback returns nonzero. `limits` NULL:
 * no limit. The session's RIF log file, when set, receives every message as
 * MONITOR writes it (messages arriving during other requests go there too).
 * The wait blocks on the port; nothing is printed but failures. Returns OK
 * (also when the callback ended the capture), CANCELLED after
 * kestrum_cancel() (the messages before it were delivered), or UNSUPPORTED
 * on a port other than UART (after MONITOR's message). */
KESTRUM_API int kestrum_capture(kestrum_session* session, kestrum_capture_fn callback, void* user,
                                const kestrum_capture_limits* limits);

/* ---- Run records --------------------------------------------------------- */

/* The run record of the session's last call, as one line of JSON (format
 * version 1, doc/run-record.schema.json): the record the command-line tool
 * appends to its /report file for the same work. `command` is the tool's
 * keyword (kestrum_get: "ZEQGET" or "ZEQGETP", kestrum_set: "ZEQSET",
 * kestrum_identity: "ZEQGET", the flash calls: "ERASE", "BURN", "VERIFY",
 * "LOAD", kestrum_discover: "DISCOVER-MAC", kestrum_capture: "MONITOR"),
 * `argv` is empty, `exit_status` 0 when the call returned KESTRUM_OK and 2
 * otherwise, `port` the session's, and `output` the text the call handed to
 * the message callback, progress pieces included (whether a callback is set
 * or not; at most 64 KiB kept, `output_truncated` says when more came).
 * Writes the line, "\n" included, and a terminating NUL into `buffer` and
 * returns the line's length, as snprintf does: when the length is not below
 * `capacity` nothing usable is written (buffer[0] is NUL when capacity is
 * not 0) and the length needed, without the NUL, is returned; call again
 * with a buffer of length + 1 bytes. `buffer` may be NULL when `capacity` is
 * 0. The record stays until the next call on the session begins; a call
 * refused for its arguments before anything was sent leaves none. Errors:
 * ARGUMENT (NULL session, a closed one, or no call recorded yet), THREAD
 * (from inside a callback of the same session). */
KESTRUM_API int kestrum_report_json(kestrum_session* session, char* buffer, size_t capacity);

/* ---- Port listing ------------------------------------------------------- */

enum { KESTRUM_TRANSPORT_UART = 0, KESTRUM_TRANSPORT_I2C = 1, KESTRUM_TRANSPORT_ETHERNET = 2 };

#define KESTRUM_MAX_LISTED_PORTS 192

/* One row of the PORTS listing. */
typedef struct kestrum_port {
    char word[256];          /* the port word to open: "u100", "i28", "e0" */
    char name[256];
    char description[256];
    int32_t transport;       /* KESTRUM_TRANSPORT_* */
    int has_mac;             /* Ethernet: the interface's own MAC is in mac */
    uint8_t mac[6];
} kestrum_port;

/* PORTS as records: the serial ports, then the I2C ports, then the Ethernet
 * interfaces. At most `capacity` rows are stored; *count is the number
 * listed (at most KESTRUM_MAX_LISTED_PORTS). The messages of a failed
 * listing go to `on_message` (may be NULL); as with PORTS, a failed Ethernet
 * listing gives KESTRUM_ERROR_FAILED (the other rows are still stored), the
 * other listings only their message. Needs no session. */
KESTRUM_API int kestrum_ports(kestrum_port* ports, size_t capacity, size_t* count, kestrum_message_fn on_message,
                              void* message_user);

#ifdef __cplusplus
}
#endif

#endif /* KESTRUM_KESTRUM_H */
