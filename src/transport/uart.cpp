/*
 * Runs request and reply over a serial port and passes on the log messages that arrive in the same
 * byte stream. Attaching builds a uart_state inside the port's medium_state, and callers get to
 * the functions through the two tables, uart_transport_ops and uart_medium. Bytes go from
 * ex_uart_read into rif.raw and on through the parser, which completes a response or a log
 * message. uart_exchange first empties the line, then sends, then reads until a reply or the
 * timeout. In a dry run nothing is opened, read or sent.
 */
#include "transport/uart.h"

#include <new>

#include "common/console.h"
#include "common/clock.h"
#include "common/host_clock.h"
#include "transport/platform/serial.h"
#include "transport/platform/serial_holder.h"
#include "transport/platform/serial_ports.h"
#include "transport/rif_parser.h"
#include "transport/transport_media.h"
#include "transport/uart_devices.h"

namespace {

// What the driver last said about the port.
struct uart_line_status {
    uint32_t flags;
    uint32_t in_queue;   // bytes waiting to be read
    uint32_t out_queue;  // bytes waiting to be sent
};

// The state a UART keeps in its port: the serial port and the RIF receiver.
// Made in place when the port opens, destroyed when it closes.
struct uart_state {
    rif_receiver rif;
    serial_fd handle;
    uint32_t errors;
    uart_line_status status;
    bool made;  // the state was made in the port
};

uart_state& state_of(port_object& port) {
    return medium_state_of<uart_state>(port);
}

const uart_state& state_of(const port_object& port) {
    return medium_state_of<uart_state>(port);
}

constexpr uint32_t DEBUG_DUMP_LIMIT = 2048;

// The serial port is open: the state was made by an attach and holds one.
bool holds_port(const port_object& port) {
    const uart_state& state = state_of(port);
    return state.made && state.handle.is_open();
}

// Waits until input may be there or timeout_ms passed; without a port (dry
// run) it sleeps.
void wait_for_input(port_object& port, uint32_t timeout_ms) {
    if (!port.flags.dry_run && holds_port(port)) {
        serial_wait_readable(state_of(port).handle, timeout_ms);
    } else {
        host_sleep_for_ms(timeout_ms);
    }
}

[[nodiscard]] int send_frame(port_object& port, const uint8_t* frame, size_t length) {
    if ((port.flags.debug || port.flags.dry_run) && length >= DEBUG_DUMP_LIMIT) {
        out_printf(port.out, "Output string buffer has invalid length\n");
    }
    // Counts as sent. ex_uart_read gives no bytes in a dry run either, so uart_exchange goes on to
    // its timeout and returns 2.
    if (port.flags.dry_run) {
        return 0;
    }
    const uart_state& state = state_of(port);
    size_t written = 0;
    // holds_port comes first, so the handle is used only while it is open; a write that stops
    // short is a failure too.
    if (!holds_port(port) || !serial_write_all(state.handle, frame, length, written) || written != length) {
        out_printf(port.out, "Failed to send data \n");
        return 2;
    }
    return 0;
}

void print_unexpected_response(port_object& port, const rif_receiver& rif) {
    text_line& line = port.scratch.line;
    line_reset(line);
    line_append(line, "Warning! Unexpected response has been received and discarded:");
    line_append_hex(line, rif.response, rif.response_len);
    line_append(line, "\n");
    line_write(port.out, line);
}

// Parses the bytes held in raw while a reply is awaited. The first response
// they complete becomes the reply (at most reply_capacity bytes); a later one
// in the same bytes is dropped, and shown with /debug. True when a reply was
// taken.
bool parse_for_reply(port_object& port, uint8_t* reply, size_t reply_capacity, uint64_t& reply_length,
                     uint32_t start) {
    rif_receiver& rif = state_of(port).rif;
    bool taken = false;
    const uint32_t end = rif.raw_count < RIF_RAW_SIZE ? rif.raw_count : static_cast<uint32_t>(RIF_RAW_SIZE);
    for (; rif.raw_parsed < end; ++rif.raw_parsed) {
        rif_parse_byte(rif, rif.raw[rif.raw_parsed]);
        if (rif.response_ready == 0) {
            continue;
        }
        // Cleared at once, so that the check after the next byte sees only a response which that
        // byte completed.
        rif.response_ready = 0;
        if (taken) {
            if (port.flags.debug) {
                print_unexpected_response(port, rif);
            }
            continue;
        }
        // A longer response is cut without an error: 120 bytes for a capacity of 100 give a
        // reply_length of 100.
        const size_t length = rif.response_len < reply_capacity ? rif.response_len : reply_capacity;
        for (size_t i = 0; i < length; ++i) {
            reply[i] = rif.response[i];
        }
        reply_length = length;
        taken = true;
        if (port.flags.debug) {
            out_printf(port.out, "Response receiving time [ms]: %u \n", ex_get_tick_count() - start);
        }
    }
    // The bytes held have been parsed, so raw can start over; a message still incomplete lives on
    // in the parser's state and payload, not in raw.
    rif.raw_parsed = 0;
    rif.raw_count = 0;
    return taken;
}

[[nodiscard]] int reopen(port_object& port) {
    port.bitrate = UART_DEFAULT_BITRATE;
    uart_reset_receiver(state_of(port).rif);
    if (ex_uart_open(port, UART_DEFAULT_BITRATE) != 0) {
        return 2;
    }
    port.is_open = 1;
    return 0;
}

int uart_exchange(port_object& port, const uint8_t* request, uint32_t request_length, uint8_t* reply,
                  size_t reply_capacity, uint64_t& reply_length) {
    if (port.is_open == 0 && reopen(port) != 0) {
        return 2;
    }
    rif_receiver& rif = state_of(port).rif;
    // Input that came in since the last exchange is dealt with before sending, so that its log
    // messages reach the hook and a late response to an earlier request is not taken for this
    // one's reply. It also has to be parsed before the request frame is built in raw.
    int status = rif_receive_pending(port);
    if (status != 0) {
        return status;
    }
    if (rif.response_ready != 0) {
        print_unexpected_response(port, rif);
    }
    // Gives up a message that is only half received, so the parser meets the reply at the start of
    // a frame.
    rif.state = RIF_STATE_IDLE;

    size_t frame_length = 0;
    // raw serves both directions: it holds the outgoing frame until the send is done, then takes
    // the input.
    if (!rif_build_request_frame(request, request_length, rif.raw, RIF_RAW_LIMIT, frame_length)) {
        return 2;
    }
    if (send_frame(port, rif.raw, frame_length) != 0) {
        return 2;
    }
    if (port.is_open == 0) {
        return 2;
    }

    reply_length = 0;
    uint32_t start = ex_get_tick_count();
    for (;;) {
        rif.response_ready = 0;
        uint32_t bytes_read = 0;
        if (ex_uart_read(port, bytes_read, rif.raw + rif.raw_count) == 0) {
            rif.raw_count += bytes_read;
            if (parse_for_reply(port, reply, reply_capacity, reply_length, start)) {
                return 0;
            }
        }
        // Unsigned subtraction stays right when the tick count wraps: a start of 4294967290 and a
        // present count of 10 give 16 ms.
        uint32_t elapsed = ex_get_tick_count() - start;
        if (elapsed >= port.timeout_ms) {
            port.timed_out = 1;
            out_printf(port.out, "Timeout reached while receiving RIF response (%u ms elapsed) \n", port.timeout_ms);
            return 2;
        }
        // Waits only for what is left: with 500 ms allowed and 120 gone, 380. Waking early does no
        // harm, as the loop reads and checks the clock again.
        wait_for_input(port, port.timeout_ms - elapsed);
    }
}

int uart_close(port_object& port) {
    if (port.is_open == 0) {
        return 0;
    }
    // is_open stays 1 when the close fails, so a second uart_close tries again instead of
    // returning 0.
    if (ex_uart_close(port) != 0) {
        return 2;
    }
    port.is_open = 0;
    return 0;
}

// The /debug line after "Failed to open port": the device path and why it
// did not open.
void print_open_failure_reason(const port_object& port, bool found, uint32_t number, const char* path,
                               int open_error) {
    char device[SERIAL_TEXT_SIZE];
    char reason[SERIAL_TEXT_SIZE];
    if (found) {
        explain_serial_open_failure(path, open_error, device, sizeof device, reason, sizeof reason);
    } else {
        explain_missing_serial_port(current_serial_roots(), number, device, sizeof device, reason, sizeof reason);
    }
    out_printf(port.out, "Device '%s': %s\n", device, reason);
}

// Makes the UART state in the port afresh at every attach; a serial port
// still held from an earlier open of the same port is closed first.
void make_state(port_object& port) {
    if (state_of(port).made && state_of(port).handle.is_open()) {
        (void)serial_close(state_of(port).handle);
    }
    new (port.medium_state) uart_state{};
    state_of(port).made = true;
    // Has to follow the construction above, which leaves owner null; the receiver finds the port's
    // flags and output through it.
    state_of(port).rif.owner = &port;
}

}  // namespace

const transport_ops uart_transport_ops{
    .close = uart_close,
    .exchange = uart_exchange,
};

// Leaves log_hook, log_context and owner alone, so uart_exchange can reopen a port without losing
// its log receiver, while the record counts start again from 0.
void uart_reset_receiver(rif_receiver& rif) {
    rif.payload_len = 0;
    rif.response_ready = 0;
    rif.raw_parsed = 0;
    rif.raw_count = 0;
    rif.state = RIF_STATE_IDLE;
    rif.log_count = 0;
    rif.log_bytes = 0;
}

// Opens the device that port.port_number stands for. It does not set is_open: that is left to the
// caller, as uart_attach and reopen do after a 0.
int ex_uart_open(port_object& port, uint32_t baud_rate) {
    if (port.flags.dry_run) {
        return 0;
    }
    if (!state_of(port).made) {
        make_state(port);
    }
    uart_state& state = state_of(port);
    state.errors = 0;
    state.status = {};
    const uint32_t number = port.port_number;
    serial_port_info info{};
    // Stays like this when no port has the number, so a missing device is reported in the same way
    // as one that would not open; found then picks the /debug reason.
    serial_open_status opened = SERIAL_OPEN_FAILED;
    int open_error = 0;
    const bool found = find_serial_port(current_serial_roots(), number, info);
    if (found) {
        opened = serial_open(info.path, baud_rate, state.handle, open_error);
    }
    switch (opened) {
        case SERIAL_OPENED:
            return 0;
        case SERIAL_OPEN_FAILED:
            (void)serial_close(state.handle);
            out_printf(port.out, "Failed to open port 'COM%d' \n", static_cast<int>(number));
            if (port.flags.open_diagnostics) {
                print_open_failure_reason(port, found, number, info.path, open_error);
            }
            return 2;
        case SERIAL_GET_STATE_FAILED:
            out_printf(port.out, "Failed to get Comm State \n");
            break;
        case SERIAL_SET_STATE_FAILED:
            out_printf(port.out, "Failed to set Comm State \n");
            break;
    }
    // The port itself was closed by the failed set-up.
    (void)serial_close(state.handle);
    return 2;
}

int ex_uart_close(port_object& port) {
    if (port.flags.dry_run) {
        return 0;
    }
    uart_state& state = state_of(port);
    // Returns 0 despite the message, so uart_close goes on to mark the port closed.
    if (!holds_port(port)) {
        out_printf(port.out, "Cannot release UART port because port devIdx 0x%08x not found\n", port.devIdx);
        return 0;
    }
    if (!serial_close(state.handle)) {
        out_printf(port.out, "Failed to close port \n");
        return 2;
    }
    return 0;
}

// Appends what the driver holds at this moment. destination has to be raw + raw_count, because the
// room is worked out from raw_count: with 8000 bytes held and 300 waiting, the room is 206, and
// the other 94 stay with the driver for a later call.
int ex_uart_read(port_object& port, uint32_t& bytes_read, uint8_t* destination) {
    bytes_read = 0;
    if (port.flags.dry_run) {
        return 0;
    }
    uart_state& state = state_of(port);
    if (!holds_port(port)) {
        return 2;
    }
    uint32_t held = state.rif.raw_count;
    uint32_t room = held < RIF_RAW_LIMIT ? static_cast<uint32_t>(RIF_RAW_LIMIT) - held : 0;
    uint32_t waiting = 0;
    if (!serial_bytes_waiting(state.handle, waiting)) {
        state.errors = 1;
        out_printf(port.out, "Failed to read data \n");
        return 2;
    }
    state.errors = 0;
    state.status.in_queue = waiting;
    uint32_t wanted = waiting < room ? waiting : room;
    if (wanted == 0) {
        return 0;
    }
    size_t got = 0;
    if (!serial_read(state.handle, destination, wanted, got)) {
        out_printf(port.out, "Failed to read data \n");
        return 2;
    }
    bytes_read = static_cast<uint32_t>(got);
    if (port.flags.debug && bytes_read >= DEBUG_DUMP_LIMIT) {
        out_printf(port.out, "Output string buffer has invalid length\n");
    }
    return 0;
}

int uart_input_descriptor(const port_object& port) {
    // Another medium may keep its own state in medium_state, so the medium is checked before
    // holds_port reads that storage as a UART's.
    if (port.flags.dry_run || port.medium != &uart_medium) {
        return -1;
    }
    return holds_port(port) ? state_of(port).handle.fd : -1;
}

int uart_attach(port_object& port) {
    if (ex_uart_open(port, port.bitrate) != 0) {
        return 2;
    }
    port.is_open = 1;
    return 0;
}

rif_receiver& uart_receiver(port_object& port) {
    return state_of(port).rif;
}

namespace {

// bitrate and port_number must be set before uart_attach, which opens by them, and the state must
// be made before anything is stored in the receiver, since make_state wipes it. ops is set even if
// the open fails; open_parsed_port then clears it through free_port.
int uart_medium_attach(port_object& port, const port_name_fields& fields, uint32_t bitrate) {
    port.ops = &uart_transport_ops;
    port.bitrate = bitrate != 0 ? bitrate : UART_DEFAULT_BITRATE;
    port.port_number = fields.address;
    make_state(port);
    uart_reset_receiver(state_of(port).rif);
    state_of(port).rif.log_hook = nullptr;
    state_of(port).rif.log_context = nullptr;
    return uart_attach(port);
}

int uart_receive(port_object& port) {
    return rif_receive_pending(port);
}

void uart_set_log_hook(port_object& port, rif_log_hook hook, void* context) {
    rif_receiver& rif = state_of(port).rif;
    rif.log_hook = hook;
    rif.log_context = context;
}

}  // namespace

const transport_medium uart_medium{
    .name = "UART",
    .port_letter = PORT_LETTERS[TRANSPORT_UART],
    .attach = uart_medium_attach,
    .state_size = sizeof(uart_state),
    .enumerate = ex_uart_get_devices,
    .listing_failure = "Failed to get Uart devices \n",
    .takes_dest_mac = false,
    .decides_ports_status = false,
    .carries_rif_logs = true,
    .input_descriptor = uart_input_descriptor,
    .receive = uart_receive,
    .set_log_hook = uart_set_log_hook,
};

// Reads and parses in turns until a read brings no bytes, and returns that read's status. A
// response completed on the way is not returned here; uart_exchange looks for one through
// response_ready.
int rif_receive_pending(port_object& port) {
    if (port.is_open == 0) {
        return 2;
    }
    rif_receiver& rif = state_of(port).rif;
    for (;;) {
        uint32_t bytes_read = 0;
        int status = ex_uart_read(port, bytes_read, rif.raw + rif.raw_count);
        if (bytes_read == 0) {
            return status;
        }
        rif.raw_count += bytes_read;
        rif_parse_raw(rif);
        if (status != 0) {
            return status;
        }
    }
}
