#include "transport/i2c.h"

#include <cerrno>
#include <cstring>

#include "common/console.h"
#include "protocol/frame_codec.h"
#include "protocol/frame_layouts.h"
#include "common/clock.h"
#include "transport/i2c_devices.h"
#include "transport/platform/adapter_library.h"
#include "transport/port_entries.h"
#include "common/host_clock.h"
#include "transport/transport_media.h"

namespace {

// One I2C port attached to the open adapter.
struct i2c_port_entry {
    uint8_t in_use;
    uint32_t devIdx;
};

i2c_port_entry g_ports[I2C_PORT_TABLE_SIZE];
int g_adapter_handle = -1;

constexpr uint32_t DEBUG_DUMP_LIMIT = 2048;
constexpr uint8_t IDLE_BYTE = 0xFF;  // what a slave with nothing to send answers

// Whether the adapter at port_index is listed as in use by another program.
bool adapter_held_elsewhere(int port_index) {
    constexpr int capacity = static_cast<int>(I2C_MAX_ADAPTERS);
    uint16_t devices[I2C_MAX_ADAPTERS] = {};
    int found = adapter_find_devices(capacity, devices, 0, nullptr);
    for (int a = 0; a < found && a < capacity; ++a) {
        if ((devices[a] & ~ADAPTER_PORT_NOT_FREE) == port_index) {
            return (devices[a] & ADAPTER_PORT_NOT_FREE) != 0;
        }
    }
    return false;
}

// The /debug line after "Failed to open Aardvark adapter": the adapter and the
// library's own text for the status.
void print_adapter_open_reason(int port_index, int status) {
    const char* text = status == 0 ? "the adapter library is not loaded" : adapter_status_string(status);
    if (text == nullptr) {
        text = "the library gives no text for this status";
    }
    const char* held = status != 0 && adapter_held_elsewhere(port_index) ? "in use by another program, " : "";
    console_printf("Adapter port %d: %s%s\n", port_index, held, text);
}

i2c_port_entry* find_entry(uint32_t devIdx) {
    return find_port_entry(std::span<i2c_port_entry>(g_ports), devIdx);
}

bool any_port_in_use() {
    for (const i2c_port_entry& entry : g_ports) {
        if (entry.in_use != 0) {
            return true;
        }
    }
    return false;
}

// Writes one request to the slave. 0, or 2 after printing.
[[nodiscard]] int i2c_write(uint8_t slave_address, uint32_t length, const uint8_t* bytes) {
    if (transport_dry_run()) {
        if (length >= DEBUG_DUMP_LIMIT) {
            console_printf("Output string buffer has invalid length\n");
        }
        return 0;
    }
    // A library that does not set errno on a short write must not show a
    // stale error of our own.
    errno = 0;
    int written = length <= 0xFFFFu ? adapter_i2c_write(g_adapter_handle, slave_address, ADAPTER_I2C_NO_FLAGS,
                                                        static_cast<uint16_t>(length), bytes)
                                    : -1;
    int error = errno;
    if (transport_debug() && length >= DEBUG_DUMP_LIMIT) {
        console_printf("Output string buffer has invalid length\n");
    }
    if (written < 0 || static_cast<uint32_t>(written) != length) {
        console_printf("Failed to send data - %s\n", strerror(error));
        return 2;
    }
    return 0;
}

// Reads up to `length` bytes from the slave. 0 with `count` bytes read, or 2
// (after printing, unless in a dry run, where nothing is read).
[[nodiscard]] int i2c_read(uint8_t slave_address, uint16_t length, uint16_t& count, uint8_t* buffer) {
    count = 0;
    if (transport_dry_run()) {
        return 2;
    }
    int status = adapter_i2c_read(g_adapter_handle, slave_address, ADAPTER_I2C_NO_FLAGS, length, buffer, count);
    if (status != 0) {
        count = 0;
        console_printf("Failed to receive data. Aardvark status code: %d \n", status);
        return 2;
    }
    if (transport_debug() && count >= DEBUG_DUMP_LIMIT) {
        console_printf("Output string buffer has invalid length\n");
    }
    return 0;
}

bool all_idle(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != IDLE_BYTE) {
            return false;
        }
    }
    return true;
}

void print_inconsistent_length(size_t reply_capacity, uint32_t frame_length) {
    console_printf("Inconsistent length of ZEQ Frame detected. \n");
    console_printf(
        "Expected length is less or equal to %d bytes and less or equal to %d bytes. Actual length in ZEQ Header is "
        "%d bytes. \n",
        static_cast<int>(TRANSPORT_REPLY_CAPACITY), static_cast<int>(reply_capacity), static_cast<int>(frame_length));
    console_printf("Response will be ignored. \n");
}

// One poll: reads a header and, when it announces a frame, the rest of it.
// True with reply_length the frame's length when a whole frame came.
bool poll_frame(const transport_slot& slot, uint8_t* reply, size_t reply_capacity, uint64_t& reply_length) {
    uint8_t header[ZEQ_HEADER_SIZE];
    uint16_t count = 0;
    if (i2c_read(slot.i2c_address, ZEQ_HEADER_SIZE, count, header) != 0 || count != ZEQ_HEADER_SIZE) {
        return false;
    }
    if (all_idle(header, count) || header[0] != ZEQ_START_BYTE) {
        return false;
    }
    size_t kept = reply_capacity < ZEQ_HEADER_SIZE ? reply_capacity : ZEQ_HEADER_SIZE;
    memcpy(reply, header, kept);
    reply_length = kept;

    static zeq_frame decoded;
    size_t consumed = 0;
    if (decode_frame(header_table, header, ZEQ_HEADER_SIZE, decoded, consumed) != 0 || decoded.start != ZEQ_START_BYTE) {
        return false;
    }
    uint32_t frame_length = decoded.length;
    // A length below the header's own does not describe a frame: it is
    // refused like one that does not fit, so no read of a negative or
    // wrapped length is ever issued.
    if (frame_length > TRANSPORT_REPLY_CAPACITY || frame_length > reply_capacity || frame_length < ZEQ_HEADER_SIZE) {
        print_inconsistent_length(reply_capacity, frame_length);
        reply_length = 0;
        return false;
    }
    uint16_t rest = 0;
    if (i2c_read(slot.i2c_address, static_cast<uint16_t>(frame_length - ZEQ_HEADER_SIZE), rest,
                 reply + ZEQ_HEADER_SIZE) != 0) {
        return false;
    }
    reply_length += rest;
    if (reply_length < frame_length) {
        return false;
    }
    reply_length = frame_length;
    return true;
}

int i2c_exchange(transport_slot& slot, const uint8_t* request, uint32_t request_length, uint8_t* reply,
                 size_t reply_capacity, uint64_t& reply_length) {
    reply_length = 0;
    if (slot.is_open == 0 &&
        i2c_attach(slot, slot.devIdx, slot.port_number, slot.i2c_address, I2C_DEFAULT_BITRATE_KHZ) != 0) {
        return 2;
    }
    if (i2c_write(slot.i2c_address, request_length, request) != 0) {
        return 2;
    }
    return i2c_receive_reply(slot, reply, reply_capacity, reply_length);
}

int i2c_close(transport_slot& slot) {
    if (slot.is_open == 0) {
        return 0;
    }
    if (!transport_dry_run() && !i2c_port_release(slot.devIdx)) {
        return 2;
    }
    slot.is_open = 0;
    return 0;
}

int i2c_medium_attach(transport_slot& slot, const port_name_fields& fields, uint32_t bitrate) {
    slot.ops = &i2c_transport_ops;
    return i2c_attach(slot, slot.devIdx, fields.adapter, static_cast<uint8_t>(fields.address), bitrate);
}

}  // namespace

const transport_ops i2c_transport_ops{
    .close = i2c_close,
    .exchange = i2c_exchange,
};

const transport_medium i2c_medium{
    .name = "I2C",
    .port_letter = PORT_LETTERS[TRANSPORT_I2C],
    .attach = i2c_medium_attach,
    .enumerate = ex_i2c_get_devices,
    .listing_failure = "Failed to get I2c devices \n",
    .takes_dest_mac = false,
    .decides_ports_status = false,
    .carries_rif_logs = false,
    .input_descriptor = nullptr,
    .receive = nullptr,
};

int i2c_adapter_handle() {
    return g_adapter_handle;
}

int i2c_open_adapter(int port_index, uint32_t bitrate_khz) {
    if (!adapter_library_load()) {
        console_printf("Failed to load Aardvark library \n");
        return 0;
    }
    int handle = adapter_open(port_index);
    if (handle <= 0) {
        return handle;
    }
    // The adapter reports nothing useful about these; an adapter that cannot
    // do them fails the first transfer instead.
    (void)adapter_configure(handle, ADAPTER_CONFIG_SPI_I2C);
    (void)adapter_i2c_pullup(handle, ADAPTER_PULLUP_BOTH);
    (void)adapter_target_power(handle, ADAPTER_TARGET_POWER_BOTH);
    (void)adapter_i2c_bitrate(handle, static_cast<int>(bitrate_khz));
    (void)adapter_i2c_bus_timeout(handle, I2C_BUS_TIMEOUT_MS);
    return handle;
}

int i2c_port_claim(uint32_t devIdx) {
    return claim_port_entry(std::span<i2c_port_entry>(g_ports), devIdx, "I2C") != nullptr ? 0 : 2;
}

bool i2c_port_release(uint32_t devIdx) {
    i2c_port_entry* entry = find_entry(devIdx);
    if (entry == nullptr) {
        console_printf("Cannot release I2C port because port devIdx 0x%08x not found\n", devIdx);
        return false;
    }
    entry->in_use = 0;
    entry->devIdx = 0;
    if (!any_port_in_use() && g_adapter_handle > 0) {
        (void)adapter_close(g_adapter_handle);
        g_adapter_handle = -1;
    }
    return true;
}

int i2c_attach(transport_slot& slot, uint32_t devIdx, uint32_t adapter_index, uint8_t slave_address,
               uint32_t bitrate_khz) {
    slot.devIdx = devIdx;
    slot.i2c_address = slave_address;
    slot.port_number = adapter_index;
    slot.bitrate = bitrate_khz != 0 ? bitrate_khz : I2C_DEFAULT_BITRATE_KHZ;
    slot.is_open = 0;
    if (transport_dry_run()) {
        slot.is_open = 1;
        return 0;
    }
    if (get_transport(devIdx) == nullptr) {
        return 2;
    }
    if (i2c_port_claim(devIdx) != 0) {
        return 2;
    }
    if (g_adapter_handle == -1) {
        int handle = i2c_open_adapter(static_cast<int>(slot.port_number), slot.bitrate);
        if (handle <= 0) {
            console_printf("Failed to open Aardvark adapter. Return code : %d \n", handle);
            if (open_diagnostics()) {
                print_adapter_open_reason(static_cast<int>(slot.port_number), handle);
            }
            g_adapter_handle = -1;
            (void)i2c_port_release(devIdx);
            return 2;
        }
        g_adapter_handle = handle;
    }
    slot.is_open = 1;
    return 0;
}

int i2c_receive_reply(transport_slot& slot, uint8_t* reply, size_t reply_capacity, uint64_t& reply_length) {
    reply_length = 0;
    if (slot.is_open == 0) {
        return 2;
    }
    uint32_t start = ex_get_tick_count();
    for (;;) {
        reply_length = 0;
        if (transport_dry_run()) {
            // Nothing can be read: the wait is slept out rather than polled.
            uint32_t elapsed = ex_get_tick_count() - start;
            if (elapsed < slot.timeout_ms) {
                host_sleep_for_ms(slot.timeout_ms - elapsed);
            }
        } else if (poll_frame(slot, reply, reply_capacity, reply_length)) {
            if (transport_debug()) {
                console_printf("Response receiving time [ms]: %u \n", ex_get_tick_count() - start);
            }
            return 0;
        }
        if (ex_get_tick_count() - start >= slot.timeout_ms) {
            reply_length = 0;
            slot.timed_out = 1;
            console_printf("Timeout reached while receiving I2C response (%u ms elapsed) \n", slot.timeout_ms);
            return 2;
        }
    }
}
