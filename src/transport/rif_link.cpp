#include "transport/rif_link.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/console.h"
#include "common/clock.h"
#include "common/host_clock.h"
#include "common/text_copy.h"
#include "transport/byte_stream.h"
#include "transport/platform/serial_device_names.h"
#include "transport/platform/serial_holder.h"
#include "transport/platform/serial_ports.h"
#include "transport/rif_parser.h"
#include "transport/transport_media.h"
#include "transport/uart_devices.h"

namespace {

// The state a UART keeps in its port: the byte stream and the RIF receiver.
// Made in place when the port opens, destroyed when it closes.
struct uart_state {
    rif_receiver rif;
    byte_stream stream;
    bool made;          // the state was made in the port
    char opened_path[SERIAL_TEXT_SIZE];  // the serial device or port-directory entry opened; empty: none
    bool named_by_url;  // the port word was a URL: stream.address is the word's
    bool lost;          // the connection went away; the stream is closed for good
};

uart_state& state_of(port_object& port) {
    return medium_state_of<uart_state>(port);
}

const uart_state& state_of(const port_object& port) {
    return medium_state_of<uart_state>(port);
}

constexpr uint32_t DEBUG_DUMP_LIMIT = 2048;

// The stream is open: the state was made by an attach and holds one.
bool holds_port(const port_object& port) {
    const uart_state& state = state_of(port);
    return state.made && stream_is_open(state.stream);
}

// Waits until input may be there or timeout_ms passed; without a stream (dry
// run, a lost connection) it sleeps.
void wait_for_input(port_object& port, uint32_t timeout_ms) {
    if (!port.flags.dry_run && holds_port(port)) {
        const byte_stream& stream = state_of(port).stream;
        stream.ops->wait_readable(stream, timeout_ms);
    } else {
        host_sleep_for_ms(timeout_ms);
    }
}

[[nodiscard]] int send_frame(port_object& port, const uint8_t* frame, size_t length) {
    if ((port.flags.debug || port.flags.dry_run) && length >= DEBUG_DUMP_LIMIT) {
        out_printf(port.out, "Output string buffer has invalid length\n");
    }
    if (port.flags.dry_run) {
        return 0;
    }
    uart_state& state = state_of(port);
    size_t written = 0;
    if (!holds_port(port) || !state.stream.ops->write_all(state.stream, frame, length, written) ||
        written != length) {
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
        rif.response_ready = 0;
        if (taken) {
            if (port.flags.debug) {
                print_unexpected_response(port, rif);
            }
            continue;
        }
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
    int status = rif_receive_pending(port);
    if (status != 0) {
        return status;
    }
    if (rif.response_ready != 0) {
        print_unexpected_response(port, rif);
    }
    rif.state = RIF_STATE_IDLE;

    size_t frame_length = 0;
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
        } else if (state_of(port).lost) {
            return 2;  // said once; no reply can come any more
        }
        uint32_t elapsed = ex_get_tick_count() - start;
        if (elapsed >= port.timeout_ms) {
            port.timed_out = 1;
            out_printf(port.out, "Timeout reached while receiving RIF response (%u ms elapsed) \n", port.timeout_ms);
            return 2;
        }
        wait_for_input(port, port.timeout_ms - elapsed);
    }
}

int uart_close(port_object& port) {
    if (port.is_open == 0) {
        return 0;
    }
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

// Makes the UART state in the port afresh at every attach; a stream still
// held from an earlier open of the same port is closed first.
void make_state(port_object& port) {
    if (holds_port(port)) {
        byte_stream& stream = state_of(port).stream;
        (void)stream.ops->close(stream);
    }
    new (port.medium_state) uart_state{};
    state_of(port).made = true;
    state_of(port).rif.owner = &port;
}

// "rfc2217://HOST:PORT" or "socket://HOST:PORT", brackets around an IPv6 host.
void format_url(const stream_address& address, char (&url)[STREAM_HOST_SIZE + 32]) {
    const bool bracketed = strchr(address.host, ':') != nullptr;
    snprintf(url, sizeof url, "%s%s%s%s:%u", stream_scheme_text(address.kind),
             bracketed ? "[" : "", address.host, bracketed ? "]" : "", static_cast<unsigned>(address.port));
}

// The port as its failure lines name it: the URL of the word, or COM<N> for
// a port-directory entry that leads to a server.
void format_port_name(const port_object& port, char (&name)[STREAM_HOST_SIZE + 32]) {
    const uart_state& state = state_of(port);
    if (state.named_by_url) {
        format_url(state.stream.address, name);
    } else {
        snprintf(name, sizeof name, "COM%d", static_cast<int>(port.port_number));
    }
}

// The lines of a connection that did not open: one naming the host, the
// port and the reason, and with the open diagnostics the device line.
void print_connect_failure(const port_object& port) {
    const byte_stream& stream = state_of(port).stream;
    char name[STREAM_HOST_SIZE + 32];
    format_port_name(port, name);
    out_printf(port.out, "Failed to open port '%s' (%s port %u): %s\n", name, stream.address.host,
               static_cast<unsigned>(stream.address.port), stream.reason);
    if (port.flags.open_diagnostics) {
        char url[STREAM_HOST_SIZE + 32];
        format_url(stream.address, url);
        out_printf(port.out, "Device '%s': %s\n", url, stream.reason);
    }
}

// A connection that went away: said once, the stream closed for good.
void lose_connection(port_object& port) {
    uart_state& state = state_of(port);
    out_printf(port.out, "Connection to %s port %u lost: %s\n", state.stream.address.host,
               static_cast<unsigned>(state.stream.address.port), state.stream.reason);
    (void)state.stream.ops->close(state.stream);
    state.lost = true;
}

// Picks the stream of a u<N> port: the device it names, or the server its
// port-directory entry leads to. False when there is none (nothing printed).
bool choose_serial_or_entry(port_object& port, serial_port_info& info, bool& found) {
    uart_state& state = state_of(port);
    found = find_serial_port(current_serial_roots(), port.port_number, info);
    state.stream.address = stream_address{};
    if (!found || stream_scheme_of(info.path) == STREAM_SERIAL) {
        state.stream.ops = &serial_stream;
        return found;
    }
    if (read_stream_address(info.path, state.stream.address) != PORT_WORD_OPENABLE) {
        state.stream.ops = &serial_stream;
        return false;
    }
    state.stream.ops = &stream_row_of(state.stream.address.kind);
    return true;
}

}  // namespace

const transport_ops uart_transport_ops{
    .close = uart_close,
    .exchange = uart_exchange,
};

void uart_reset_receiver(rif_receiver& rif) {
    rif.payload_len = 0;
    rif.response_ready = 0;
    rif.raw_parsed = 0;
    rif.raw_count = 0;
    rif.state = RIF_STATE_IDLE;
    rif.log_count = 0;
    rif.log_bytes = 0;
}

int ex_uart_open(port_object& port, uint32_t baud_rate) {
    if (port.flags.dry_run) {
        return 0;
    }
    if (!state_of(port).made) {
        make_state(port);
    }
    uart_state& state = state_of(port);
    state.lost = false;
    const uint32_t number = port.port_number;
    serial_port_info info{};
    bool found = true;
    if (!state.named_by_url && !choose_serial_or_entry(port, info, found)) {
        out_printf(port.out, "Failed to open port 'COM%d' \n", static_cast<int>(number));
        if (port.flags.open_diagnostics) {
            if (found) {
                out_printf(port.out, "Device '%s': %s\n", info.path, "not a port word this program can open");
            } else {
                print_open_failure_reason(port, false, number, info.path, 0);
            }
        }
        return 2;
    }
    byte_stream& stream = state.stream;
    rif_receiver& rif = state.rif;
    const size_t room = rif.raw_count < RIF_RAW_LIMIT ? RIF_RAW_LIMIT - rif.raw_count : 0;
    size_t early = 0;
    const stream_open_status opened =
        stream.ops->open(stream, info.path, baud_rate, port.timeout_ms, rif.raw + rif.raw_count, room, early);
    rif.raw_count += static_cast<uint32_t>(early);
    const bool remote = stream.ops != &serial_stream;
    switch (opened) {
        case STREAM_OPENED:
            if (!remote) {
                copy_cut_text(state.opened_path, info.path);
            }
            return 0;
        case STREAM_OPEN_FAILED:
            (void)stream.ops->close(stream);
            if (remote) {
                print_connect_failure(port);
                return 2;
            }
            out_printf(port.out, "Failed to open port 'COM%d' \n", static_cast<int>(number));
            if (port.flags.open_diagnostics) {
                print_open_failure_reason(port, found, number, info.path, stream.open_error);
            }
            return 2;
        case STREAM_GET_STATE_FAILED:
            out_printf(port.out, "Failed to get Comm State \n");
            break;
        case STREAM_SET_STATE_FAILED:
            out_printf(port.out, "Failed to set Comm State \n");
            break;
    }
    // The port itself was closed by the failed set-up.
    (void)stream.ops->close(stream);
    return 2;
}

int ex_uart_close(port_object& port) {
    if (port.flags.dry_run) {
        return 0;
    }
    uart_state& state = state_of(port);
    if (state.made && state.lost) {
        return 0;  // closed when the connection was lost
    }
    if (!holds_port(port)) {
        out_printf(port.out, "Cannot release UART port because port devIdx 0x%08x not found\n", port.devIdx);
        return 0;
    }
    if (!state.stream.ops->close(state.stream)) {
        out_printf(port.out, "Failed to close port \n");
        return 2;
    }
    return 0;
}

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
    size_t got = 0;
    switch (state.stream.ops->read(state.stream, destination, room, got)) {
        case STREAM_IO_OK:
            break;
        case STREAM_IO_LOST:
            lose_connection(port);
            return 2;
        case STREAM_IO_FAILED:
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
    if (port.flags.dry_run || port.medium != &uart_medium) {
        return -1;
    }
    return holds_port(port) ? state_of(port).stream.ops->descriptor(state_of(port).stream) : -1;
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

int uart_medium_attach(port_object& port, const port_name_fields& fields, uint32_t bitrate) {
    port.ops = &uart_transport_ops;
    port.bitrate = bitrate != 0 ? bitrate : UART_DEFAULT_BITRATE;
    port.port_number = fields.address;
    make_state(port);
    uart_state& state = state_of(port);
    uart_reset_receiver(state.rif);
    state.rif.log_hook = nullptr;
    state.rif.log_context = nullptr;
    if (fields.stream.kind != STREAM_SERIAL) {
        state.named_by_url = true;
        state.stream.address = fields.stream;
        state.stream.ops = &stream_row_of(fields.stream.kind);
    }
    if (uart_attach(port) != 0) {
        return 2;
    }
    // Said once, at the port's first open.
    if (bitrate != 0 && holds_port(port) && state.stream.ops->ignores_bitrate &&
        (port.flags.open_diagnostics || port.flags.debug)) {
        char name[STREAM_HOST_SIZE + 32];
        format_url(state.stream.address, name);
        out_printf(port.out, "/bitrate %u has no effect on '%s': a raw TCP port runs at its server's rate\n",
                   bitrate, name);
    }
    return 0;
}

int uart_receive(port_object& port) {
    return rif_receive_pending(port);
}

void uart_set_log_hook(port_object& port, rif_log_hook hook, void* context) {
    rif_receiver& rif = state_of(port).rif;
    rif.log_hook = hook;
    rif.log_context = context;
}

// A remote port is its URL; a serial device its resolved path, with its USB
// serial number and by-id name where the host shows them. A dry run opened
// nothing, so it describes nothing.
void uart_describe(const port_object& port, port_description& description) {
    const uart_state& state = state_of(port);
    if (port.flags.dry_run || !state.made || state.stream.ops == nullptr) {
        return;
    }
    if (state.stream.ops != &serial_stream) {
        char url[STREAM_HOST_SIZE + 32];
        format_url(state.stream.address, url);
        // A URL of the longest host name is cut to the description's room.
        copy_cut_text(description.device, url);
        return;
    }
    if (state.opened_path[0] == '\0') {
        return;
    }
    serial_device_names names{};
    read_serial_device_names(current_serial_roots(), state.opened_path, names);
    copy_cut_text(description.device, names.device);
    copy_cut_text(description.usb_serial, names.usb_serial);
    copy_cut_text(description.by_id, names.by_id);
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
    .describe = uart_describe,
};

int rif_receive_pending(port_object& port) {
    if (port.is_open == 0) {
        return 2;
    }
    rif_receiver& rif = state_of(port).rif;
    // Bytes the stream's open received while it waited for its server.
    if (rif.raw_count > rif.raw_parsed) {
        rif_parse_raw(rif);
    }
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
