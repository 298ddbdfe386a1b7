#include "transport/uart.h"

#include <cstdlib>
#include <new>
#include <span>

#include "common/console.h"
#include "common/clock.h"
#include "common/host_clock.h"
#include "transport/platform/serial.h"
#include "transport/platform/serial_holder.h"
#include "transport/platform/serial_ports.h"
#include "transport/port_entries.h"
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

// One open serial port, owned by the transport with this device index.
struct uart_port_entry {
    uint8_t in_use;
    uint32_t devIdx;
    serial_fd handle;
    uint32_t errors;
    uart_line_status status;
};

// The open serial ports, made at the first use so that a run that opens no
// UART neither touches them nor registers anything at start; the ports still
// open at exit are closed then. Used from one thread at a time.
alignas(uart_port_entry) constinit unsigned char g_port_storage[sizeof(uart_port_entry) * UART_PORT_TABLE_SIZE];
constinit bool g_ports_made = false;

uart_port_entry* port_entries() {
    return std::launder(reinterpret_cast<uart_port_entry*>(g_port_storage));
}

void close_ports_at_exit() {
    for (size_t i = 0; i < UART_PORT_TABLE_SIZE; ++i) {
        port_entries()[i].~uart_port_entry();
    }
}

std::span<uart_port_entry, UART_PORT_TABLE_SIZE> uart_ports() {
    if (!g_ports_made) {
        for (size_t i = 0; i < UART_PORT_TABLE_SIZE; ++i) {
            new (&g_port_storage[i * sizeof(uart_port_entry)]) uart_port_entry{};
        }
        g_ports_made = true;
        (void)atexit(close_ports_at_exit);
    }
    return std::span<uart_port_entry, UART_PORT_TABLE_SIZE>(port_entries(), UART_PORT_TABLE_SIZE);
}

constexpr uint32_t DEBUG_DUMP_LIMIT = 2048;

uart_port_entry* find_entry(uint32_t devIdx) {
    return find_port_entry(std::span<uart_port_entry>(uart_ports()), devIdx);
}

void release_entry(uint32_t devIdx) {
    uart_port_entry* entry = find_entry(devIdx);
    if (entry == nullptr) {
        console_printf("Cannot release UART port because port devIdx 0x%08x not found\n", devIdx);
        return;
    }
    (void)serial_close(entry->handle);
    entry->in_use = 0;
    entry->devIdx = 0;
}

// Waits until input may be there or timeout_ms passed; without a port (dry
// run) it sleeps.
void wait_for_input(uint32_t devIdx, uint32_t timeout_ms) {
    uart_port_entry* entry = transport_dry_run() ? nullptr : find_entry(devIdx);
    if (entry != nullptr && entry->handle.is_open()) {
        serial_wait_readable(entry->handle, timeout_ms);
    } else {
        host_sleep_for_ms(timeout_ms);
    }
}

[[nodiscard]] int send_frame(uint32_t devIdx, const uint8_t* frame, size_t length) {
    if ((transport_debug() || transport_dry_run()) && length >= DEBUG_DUMP_LIMIT) {
        console_printf("Output string buffer has invalid length\n");
    }
    if (transport_dry_run()) {
        return 0;
    }
    uart_port_entry* entry = find_entry(devIdx);
    size_t written = 0;
    if (entry == nullptr || !serial_write_all(entry->handle, frame, length, written) || written != length) {
        console_printf("Failed to send data \n");
        return 2;
    }
    return 0;
}

void print_unexpected_response(const rif_receiver& rif) {
    static text_line line;
    line_reset(line);
    line_append(line, "Warning! Unexpected response has been received and discarded:");
    line_append_hex(line, rif.response, rif.response_len);
    line_append(line, "\n");
    line_write(line);
}

// Parses the bytes held in raw while a reply is awaited. The first response
// they complete becomes the reply (at most reply_capacity bytes); a later one
// in the same bytes is dropped, and shown with /debug. True when a reply was
// taken.
bool parse_for_reply(rif_receiver& rif, uint8_t* reply, size_t reply_capacity, uint64_t& reply_length,
                     uint32_t start) {
    bool taken = false;
    const uint32_t end = rif.raw_count < RIF_RAW_SIZE ? rif.raw_count : static_cast<uint32_t>(RIF_RAW_SIZE);
    for (; rif.raw_parsed < end; ++rif.raw_parsed) {
        rif_parse_byte(rif, rif.raw[rif.raw_parsed]);
        if (rif.response_ready == 0) {
            continue;
        }
        rif.response_ready = 0;
        if (taken) {
            if (transport_debug()) {
                print_unexpected_response(rif);
            }
            continue;
        }
        const size_t length = rif.response_len < reply_capacity ? rif.response_len : reply_capacity;
        for (size_t i = 0; i < length; ++i) {
            reply[i] = rif.response[i];
        }
        reply_length = length;
        taken = true;
        if (transport_debug()) {
            console_printf("Response receiving time [ms]: %u \n", ex_get_tick_count() - start);
        }
    }
    rif.raw_parsed = 0;
    rif.raw_count = 0;
    return taken;
}

[[nodiscard]] int reopen(transport_slot& slot) {
    slot.bitrate = UART_DEFAULT_BITRATE;
    uart_reset_receiver(slot.rif);
    if (ex_uart_open(slot.devIdx, UART_DEFAULT_BITRATE) != 0) {
        return 2;
    }
    slot.is_open = 1;
    return 0;
}

int uart_exchange(transport_slot& slot, const uint8_t* request, uint32_t request_length, uint8_t* reply,
                  size_t reply_capacity, uint64_t& reply_length) {
    rif_receiver& rif = slot.rif;
    if (slot.is_open == 0 && reopen(slot) != 0) {
        return 2;
    }
    int status = rif_receive_pending(&slot);
    if (status != 0) {
        return status;
    }
    if (rif.response_ready != 0) {
        print_unexpected_response(rif);
    }
    rif.state = RIF_STATE_IDLE;

    size_t frame_length = 0;
    if (!rif_build_request_frame(request, request_length, rif.raw, RIF_RAW_LIMIT, frame_length)) {
        return 2;
    }
    if (send_frame(slot.devIdx, rif.raw, frame_length) != 0) {
        return 2;
    }
    if (slot.is_open == 0) {
        return 2;
    }

    reply_length = 0;
    uint32_t start = ex_get_tick_count();
    for (;;) {
        rif.response_ready = 0;
        uint32_t bytes_read = 0;
        if (ex_uart_read(slot.devIdx, bytes_read, rif.raw + rif.raw_count) == 0) {
            rif.raw_count += bytes_read;
            if (parse_for_reply(rif, reply, reply_capacity, reply_length, start)) {
                return 0;
            }
        }
        uint32_t elapsed = ex_get_tick_count() - start;
        if (elapsed >= slot.timeout_ms) {
            slot.timed_out = 1;
            console_printf("Timeout reached while receiving RIF response (%u ms elapsed) \n", slot.timeout_ms);
            return 2;
        }
        wait_for_input(slot.devIdx, slot.timeout_ms - elapsed);
    }
}

int uart_close(transport_slot& slot) {
    if (slot.is_open == 0) {
        return 0;
    }
    const transport_table& table = transports();
    bool current = slot.in_use != 0 && slot.devIdx == table.current_devIdx;
    if (!(current && transport_dry_run()) && ex_uart_close(slot.devIdx) != 0) {
        return 2;
    }
    slot.is_open = 0;
    return 0;
}

// The /debug line after "Failed to open port": the device path and why it
// did not open.
void print_open_failure_reason(bool found, uint32_t number, const char* path) {
    char device[SERIAL_TEXT_SIZE];
    char reason[SERIAL_TEXT_SIZE];
    if (found) {
        explain_serial_open_failure(path, serial_open_error(), device, sizeof device, reason, sizeof reason);
    } else {
        explain_missing_serial_port(current_serial_roots(), number, device, sizeof device, reason, sizeof reason);
    }
    console_printf("Device '%s': %s\n", device, reason);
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

int ex_uart_open(uint32_t devIdx, uint32_t baud_rate) {
    if (transport_dry_run()) {
        return 0;
    }
    uart_port_entry* free_entry = claim_port_entry(std::span<uart_port_entry>(uart_ports()), devIdx, "UART");
    if (free_entry == nullptr) {
        return 2;
    }
    free_entry->errors = 0;
    free_entry->status = {};

    transport_slot* slot = get_transport(devIdx);
    if (slot == nullptr) {
        release_entry(devIdx);
        return 2;
    }
    uint32_t number = slot->port_number;
    serial_port_info port{};
    serial_open_status opened = SERIAL_OPEN_FAILED;
    const bool found = find_serial_port(current_serial_roots(), number, port);
    if (found) {
        opened = serial_open(port.path, baud_rate, free_entry->handle);
    }
    switch (opened) {
        case SERIAL_OPENED:
            return 0;
        case SERIAL_OPEN_FAILED:
            release_entry(devIdx);
            console_printf("Failed to open port 'COM%d' \n", static_cast<int>(number));
            if (open_diagnostics()) {
                print_open_failure_reason(found, number, port.path);
            }
            return 2;
        case SERIAL_GET_STATE_FAILED:
            console_printf("Failed to get Comm State \n");
            break;
        case SERIAL_SET_STATE_FAILED:
            console_printf("Failed to set Comm State \n");
            break;
    }
    // The port itself was closed by the failed set-up.
    release_entry(devIdx);
    return 2;
}

int ex_uart_close(uint32_t devIdx) {
    if (transport_dry_run()) {
        return 0;
    }
    uart_port_entry* entry = find_entry(devIdx);
    if (entry == nullptr) {
        console_printf("Cannot release UART port because port devIdx 0x%08x not found\n", devIdx);
        return 0;
    }
    bool closed = serial_close(entry->handle);
    entry->in_use = 0;
    entry->devIdx = 0;
    if (!closed) {
        console_printf("Failed to close port \n");
        return 2;
    }
    return 0;
}

int ex_uart_read(uint32_t devIdx, uint32_t& bytes_read, uint8_t* destination) {
    bytes_read = 0;
    if (transport_dry_run()) {
        return 0;
    }
    uart_port_entry* entry = find_entry(devIdx);
    transport_slot* slot = get_transport(devIdx);
    if (entry == nullptr || slot == nullptr) {
        return 2;
    }
    uint32_t held = slot->rif.raw_count;
    uint32_t room = held < RIF_RAW_LIMIT ? static_cast<uint32_t>(RIF_RAW_LIMIT) - held : 0;
    uint32_t waiting = 0;
    if (!serial_bytes_waiting(entry->handle, waiting)) {
        entry->errors = 1;
        console_printf("Failed to read data \n");
        return 2;
    }
    entry->errors = 0;
    entry->status.in_queue = waiting;
    uint32_t wanted = waiting < room ? waiting : room;
    if (wanted == 0) {
        return 0;
    }
    size_t got = 0;
    if (!serial_read(entry->handle, destination, wanted, got)) {
        console_printf("Failed to read data \n");
        return 2;
    }
    bytes_read = static_cast<uint32_t>(got);
    if (transport_debug() && bytes_read >= DEBUG_DUMP_LIMIT) {
        console_printf("Output string buffer has invalid length\n");
    }
    return 0;
}

int uart_input_descriptor(uint32_t devIdx) {
    const uart_port_entry* entry = transport_dry_run() ? nullptr : find_entry(devIdx);
    return entry != nullptr && entry->handle.is_open() ? entry->handle.fd : -1;
}

int uart_attach(transport_slot& slot) {
    if (ex_uart_open(slot.devIdx, slot.bitrate) != 0) {
        return 2;
    }
    slot.is_open = 1;
    return 0;
}

namespace {

int uart_medium_attach(transport_slot& slot, const port_name_fields& fields, uint32_t bitrate) {
    slot.ops = &uart_transport_ops;
    slot.bitrate = bitrate != 0 ? bitrate : UART_DEFAULT_BITRATE;
    slot.port_number = fields.address;
    uart_reset_receiver(slot.rif);
    return uart_attach(slot);
}

}  // namespace

const transport_medium uart_medium{
    .name = "UART",
    .port_letter = PORT_LETTERS[TRANSPORT_UART],
    .attach = uart_medium_attach,
    .enumerate = ex_uart_get_devices,
    .listing_failure = "Failed to get Uart devices \n",
    .takes_dest_mac = false,
    .decides_ports_status = false,
    .carries_rif_logs = true,
    .input_descriptor = uart_input_descriptor,
    .receive = rif_receive_pending,
};

int rif_receive_pending(transport_slot* slot) {
    if (slot == nullptr || slot->is_open == 0) {
        return 2;
    }
    rif_receiver& rif = slot->rif;
    for (;;) {
        uint32_t bytes_read = 0;
        int status = ex_uart_read(slot->devIdx, bytes_read, rif.raw + rif.raw_count);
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
