/*
 * Writes a request frame to an I2C slave and polls it until a whole reply frame has come or the
 * time is up. i2c_medium_attach sets slot.ops and has i2c_attach claim a table entry and open the
 * adapter when none is open. i2c_exchange then writes the request and hands over to
 * i2c_receive_reply, which repeats poll_frame. The table and the adapter handle live in the host
 * record and are used under host_scope; a port's own settings are in its port_object. i2c_close
 * frees the entry, and the last release closes the adapter. A dry run touches neither table nor
 * adapter.
 */
#include "transport/i2c.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "protocol/frame_codec.h"
#include "protocol/frame_layouts.h"
#include "common/clock.h"
#include "transport/i2c_devices.h"
#include "transport/platform/adapter_library.h"
#include "transport/host_record.h"
#include "common/host_clock.h"
#include "transport/transport_media.h"

namespace {

// Hands out a reference into the host record without taking the lock: the caller must hold
// host_scope for as long as it uses the result.
i2c_host_state& shared() {
    return host().i2c;
}

// Goes by adapter_open, not by the stored number: the zero-filled record has adapter_handle 0
// before first use, and this still gives -1.
int adapter_handle() {
    return shared().adapter_open ? shared().adapter_handle : -1;
}

constexpr uint32_t DEBUG_DUMP_LIMIT = 2048;
constexpr uint8_t IDLE_BYTE = 0xFF;  // what a slave with nothing to send answers

// Whether the adapter at port_index is listed as in use by another program.
bool adapter_held_elsewhere(int port_index) {
    constexpr int capacity = static_cast<int>(I2C_MAX_ADAPTERS);
    uint16_t devices[I2C_MAX_ADAPTERS] = {};
    // Asks for device words only, no unique ids. A negative status skips the loop and so counts as
    // not held.
    int found = adapter_find_devices(capacity, devices, 0, nullptr);
    for (int a = 0; a < found && a < capacity; ++a) {
        // The top bit is the in-use flag and the rest is the port index: 0x8003 is port 3 in use,
        // 0x0003 is port 3 free.
        if ((devices[a] & ~ADAPTER_PORT_NOT_FREE) == port_index) {
            return (devices[a] & ADAPTER_PORT_NOT_FREE) != 0;
        }
    }
    return false;
}

// The /debug line after "Failed to open Aardvark adapter": the adapter and the
// library's own text for the status.
void print_adapter_open_reason(const port_object& slot, int port_index, int status) {
    const char* text = status == 0 ? "the adapter library is not loaded" : adapter_status_string(status);
    // A library refused for its version ends here too: adapter_open gives -4, and
    // adapter_status_string, refused the same way, gives null.
    if (text == nullptr) {
        text = "the library gives no text for this status";
    }
    const char* held = status != 0 && adapter_held_elsewhere(port_index) ? "in use by another program, " : "";
    out_printf(slot.out, "Adapter port %d: %s%s\n", port_index, held, text);
}

// The table index of devIdx, or -1. in_use is tested first because free entries hold devIdx 0 and
// would otherwise match a search for 0. The caller holds the host lock.
int find_entry(uint32_t devIdx) {
    for (size_t i = 0; i < I2C_PORT_TABLE_SIZE; ++i) {
        if (shared().in_use[i] != 0 && shared().devIdx[i] == devIdx) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool any_port_in_use() {
    for (uint8_t used : shared().in_use) {
        if (used != 0) {
            return true;
        }
    }
    return false;
}

// Writes one request to the slave. 0, or 2 after printing.
[[nodiscard]] int i2c_write(const port_object& slot, uint32_t length, const uint8_t* bytes) {
    const uint8_t slave_address = slot.i2c_address;
    if (slot.flags.dry_run) {
        if (length >= DEBUG_DUMP_LIMIT) {
            out_printf(slot.out, "Output string buffer has invalid length\n");
        }
        // A dry run reports success without sending, so i2c_exchange goes on to the reply wait.
        return 0;
    }
    int written = -1;
    int error = 0;
    {
        // The adapter's one handle is shared by every I2C port: one transfer at a time.
        const host_scope held;
        // A library that does not set errno on a short write must not show a
        // stale error of our own.
        errno = 0;
        // The library takes a 16-bit count. Without the length test a request of 70000 bytes would
        // be cut to 4464 by the cast; instead it becomes -1 and fails below.
        written = length <= 0xFFFFu ? adapter_i2c_write(adapter_handle(), slave_address, ADAPTER_I2C_NO_FLAGS,
                                                        static_cast<uint16_t>(length), bytes)
                                    : -1;
        // Copied while the lock is still held, since unlocking and printing may change errno
        // before strerror gets it.
        error = errno;
    }
    if (slot.flags.debug && length >= DEBUG_DUMP_LIMIT) {
        out_printf(slot.out, "Output string buffer has invalid length\n");
    }
    // A short write is a failure as well; the sign is tested first so that -1 is not compared as a
    // large unsigned number.
    if (written < 0 || static_cast<uint32_t>(written) != length) {
        out_printf(slot.out, "Failed to send data - %s\n", strerror(error));
        return 2;
    }
    return 0;
}

// Reads up to `length` bytes from the slave. 0 with `count` bytes read, or 2
// (after printing, unless in a dry run, where nothing is read).
[[nodiscard]] int i2c_read(const port_object& slot, uint16_t length, uint16_t& count, uint8_t* buffer) {
    const uint8_t slave_address = slot.i2c_address;
    count = 0;
    if (slot.flags.dry_run) {
        // Gives 2 without a message: nothing was read, so count stays 0 and the caller must not
        // look at the buffer.
        return 2;
    }
    int status = 0;
    {
        const host_scope held;
        status = adapter_i2c_read(adapter_handle(), slave_address, ADAPTER_I2C_NO_FLAGS, length, buffer, count);
    }
    if (status != 0) {
        // Bytes that came with a failing status are not reported to the caller.
        count = 0;
        out_printf(slot.out, "Failed to receive data. Aardvark status code: %d \n", status);
        return 2;
    }
    if (slot.flags.debug && count >= DEBUG_DUMP_LIMIT) {
        out_printf(slot.out, "Output string buffer has invalid length\n");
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

void print_inconsistent_length(const port_object& slot, size_t reply_capacity, uint32_t frame_length) {
    out_printf(slot.out, "Inconsistent length of ZEQ Frame detected. \n");
    out_printf(slot.out, 
        "Expected length is less or equal to %d bytes and less or equal to %d bytes. Actual length in ZEQ Header is "
        "%d bytes. \n",
        static_cast<int>(TRANSPORT_REPLY_CAPACITY), static_cast<int>(reply_capacity), static_cast<int>(frame_length));
    out_printf(slot.out, "Response will be ignored. \n");
}

// One poll: reads a header and, when it announces a frame, the rest of it.
// True with reply_length the frame's length when a whole frame came.
bool poll_frame(const port_object& slot, uint8_t* reply, size_t reply_capacity, uint64_t& reply_length) {
    // The header goes into a local buffer first because reply may be smaller than a header.
    uint8_t header[ZEQ_HEADER_SIZE];
    uint16_t count = 0;
    if (i2c_read(slot, ZEQ_HEADER_SIZE, count, header) != 0 || count != ZEQ_HEADER_SIZE) {
        return false;
    }
    // Neither an idle answer nor a wrong first byte is an error: the header is dropped with reply
    // untouched, and the caller polls again.
    if (all_idle(header, count) || header[0] != ZEQ_START_BYTE) {
        return false;
    }
    // Copies no more than reply can hold. When that is less than a header, the length checks below
    // refuse every frame, so past them reply_length is exactly ZEQ_HEADER_SIZE.
    size_t kept = reply_capacity < ZEQ_HEADER_SIZE ? reply_capacity : ZEQ_HEADER_SIZE;
    memcpy(reply, header, kept);
    reply_length = kept;

    zeq_frame decoded{};
    size_t consumed = 0;
    if (decode_frame(header_table, header, ZEQ_HEADER_SIZE, decoded, consumed) != 0 || decoded.start != ZEQ_START_BYTE) {
        return false;
    }
    // This length counts the header too, so only the difference is still to be read. A frame that
    // is all header asks for 0 more bytes.
    uint32_t frame_length = decoded.length;
    // A length below the header's own does not describe a frame: it is
    // refused like one that does not fit, so no read of a negative or
    // wrapped length is ever issued.
    if (frame_length > TRANSPORT_REPLY_CAPACITY || frame_length > reply_capacity || frame_length < ZEQ_HEADER_SIZE) {
        print_inconsistent_length(slot, reply_capacity, frame_length);
        reply_length = 0;
        return false;
    }
    uint16_t rest = 0;
    if (i2c_read(slot, static_cast<uint16_t>(frame_length - ZEQ_HEADER_SIZE), rest,
                 reply + ZEQ_HEADER_SIZE) != 0) {
        return false;
    }
    // adapter_i2c_read bounds rest to the bytes asked for, so the sum can reach frame_length but
    // not pass it. A short read gives up this frame, and the next poll starts with a new header.
    reply_length += rest;
    if (reply_length < frame_length) {
        return false;
    }
    reply_length = frame_length;
    return true;
}

int i2c_exchange(port_object& slot, const uint8_t* request, uint32_t request_length, uint8_t* reply,
                 size_t reply_capacity, uint64_t& reply_length) {
    reply_length = 0;
    // A port that is not open is attached here on first use, from the index, adapter and address
    // already in the slot.
    if (slot.is_open == 0 &&
        i2c_attach(slot, slot.devIdx, slot.port_number, slot.i2c_address, I2C_DEFAULT_BITRATE_KHZ) != 0) {
        return 2;
    }
    if (i2c_write(slot, request_length, request) != 0) {
        return 2;
    }
    return i2c_receive_reply(slot, reply, reply_capacity, reply_length);
}

int i2c_close(port_object& slot) {
    if (slot.is_open == 0) {
        return 0;
    }
    // A dry run claimed no entry in i2c_attach, so there is none to release. When a release fails,
    // is_open stays set.
    if (!slot.flags.dry_run && !i2c_port_release(slot.out, slot.devIdx)) {
        return 2;
    }
    slot.is_open = 0;
    return 0;
}

int i2c_medium_attach(port_object& slot, const port_name_fields& fields, uint32_t bitrate) {
    // Set before the attach, so slot.ops points at the I2C functions even when the attach fails.
    // slot.devIdx must already hold the port's index.
    slot.ops = &i2c_transport_ops;
    return i2c_attach(slot, slot.devIdx, fields.adapter, static_cast<uint8_t>(fields.address), bitrate);
}

// The adapter the port goes through, by its index, and the unique id the
// adapter library lists it with (what its label calls the serial number),
// asked only of a library that is already loaded.
void i2c_describe(const port_object& slot, port_description& description) {
    const unsigned port_index = slot.port_number;
    snprintf(description.device, sizeof description.device, "adapter %u", port_index);
    bool loaded = false;
    {
        const host_scope held;
        // adapter_find_devices would load the library itself, so the handle is looked at first to
        // keep a mere description from doing that.
        loaded = host().adapter.handle != nullptr;
    }
    if (slot.flags.dry_run || !loaded) {
        return;
    }
    constexpr int capacity = static_cast<int>(I2C_MAX_ADAPTERS);
    uint16_t devices[I2C_MAX_ADAPTERS] = {};
    uint32_t unique_ids[I2C_MAX_ADAPTERS] = {};
    const int found = adapter_find_devices(capacity, devices, capacity, unique_ids);
    for (int a = 0; a < found && a < capacity; ++a) {
        // Only a listed adapter fills usb_serial; on a failed or empty listing the field is left
        // as it came.
        if ((devices[a] & ~ADAPTER_PORT_NOT_FREE) == port_index) {
            snprintf(description.usb_serial, sizeof description.usb_serial, "%u", unique_ids[a]);
            return;
        }
    }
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
    .state_size = 0,
    .enumerate = ex_i2c_get_devices,
    .listing_failure = "Failed to get I2c devices \n",
    .takes_dest_mac = false,
    .decides_ports_status = false,
    .carries_rif_logs = false,
    .input_descriptor = nullptr,
    .receive = nullptr,
    .set_log_hook = nullptr,
    .describe = i2c_describe,
};

int i2c_adapter_handle() {
    const host_scope held;
    return adapter_handle();
}

// Does not record the handle in the host record: the caller owns it and must store or close it, as
// i2c_attach does.
int i2c_open_adapter(const console_out& out, int port_index, uint32_t bitrate_khz) {
    if (!adapter_library_load()) {
        out_printf(out, "Failed to load Aardvark library \n");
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

int i2c_port_claim(const console_out& out, uint32_t devIdx) {
    const host_scope held;
    int free_entry = -1;
    // The search for a free entry comes before the duplicate check, so with a full table even a
    // devIdx already listed gets the message about slots.
    for (size_t i = 0; i < I2C_PORT_TABLE_SIZE; ++i) {
        if (shared().in_use[i] == 0) {
            free_entry = static_cast<int>(i);
            break;
        }
    }
    if (free_entry < 0) {
        out_printf(out, "No more slots available for a new I2C port\n");
        return 2;
    }
    if (find_entry(devIdx) >= 0) {
        out_printf(out, "Cannot allocate I2C port because port devIdx 0x%08x already allocated\n", devIdx);
        return 2;
    }
    shared().in_use[free_entry] = 1;
    shared().devIdx[free_entry] = devIdx;
    return 0;
}

bool i2c_port_release(const console_out& out, uint32_t devIdx) {
    const host_scope held;
    const int entry = find_entry(devIdx);
    if (entry < 0) {
        out_printf(out, "Cannot release I2C port because port devIdx 0x%08x not found\n", devIdx);
        return false;
    }
    shared().in_use[entry] = 0;
    shared().devIdx[entry] = 0;
    // Tested after the entry is cleared: with two ports attached, the first release leaves the
    // adapter open and the second closes it.
    if (!any_port_in_use() && shared().adapter_open) {
        (void)adapter_close(shared().adapter_handle);
        shared().adapter_open = false;
        shared().adapter_handle = -1;
    }
    return true;
}

int i2c_attach(port_object& slot, uint32_t devIdx, uint32_t adapter_index, uint8_t slave_address,
               uint32_t bitrate_khz) {
    slot.devIdx = devIdx;
    slot.i2c_address = slave_address;
    slot.port_number = adapter_index;
    slot.bitrate = bitrate_khz != 0 ? bitrate_khz : I2C_DEFAULT_BITRATE_KHZ;
    // Cleared before anything can fail, so every return of 2 leaves the slot marked as not open.
    slot.is_open = 0;
    if (slot.flags.dry_run) {
        slot.is_open = 1;
        return 0;
    }
    if (slot.in_use == 0) {
        return 2;
    }
    // Held from the claim until the handle is stored. Otherwise two threads could both find no
    // adapter open and each open one, or a release could close it in between. The calls below
    // enter the lock again, which host_scope allows.
    const host_scope held;
    if (i2c_port_claim(slot.out, devIdx) != 0) {
        return 2;
    }
    // With an adapter already open the port joins it, and its own adapter index and bit rate are
    // only kept in the slot.
    if (!shared().adapter_open) {
        int handle = i2c_open_adapter(slot.out, static_cast<int>(slot.port_number), slot.bitrate);
        if (handle <= 0) {
            out_printf(slot.out, "Failed to open Aardvark adapter. Return code : %d \n", handle);
            if (slot.flags.open_diagnostics) {
                print_adapter_open_reason(slot, static_cast<int>(slot.port_number), handle);
            }
            (void)i2c_port_release(slot.out, devIdx);
            return 2;
        }
        shared().adapter_handle = handle;
        shared().adapter_open = true;
    }
    slot.is_open = 1;
    return 0;
}

int i2c_receive_reply(port_object& slot, uint8_t* reply, size_t reply_capacity, uint64_t& reply_length) {
    reply_length = 0;
    if (slot.is_open == 0) {
        return 2;
    }
    uint32_t start = ex_get_tick_count();
    for (;;) {
        // Clears what an incomplete poll left behind, so no partial length carries over into the
        // next one.
        reply_length = 0;
        if (slot.flags.dry_run) {
            // Nothing can be read: the wait is slept out rather than polled.
            uint32_t elapsed = ex_get_tick_count() - start;
            // The test keeps the unsigned subtraction from wrapping: with a timeout of 500 and 20
            // ms gone it sleeps 480 ms.
            if (elapsed < slot.timeout_ms) {
                host_sleep_for_ms(slot.timeout_ms - elapsed);
            }
        } else if (poll_frame(slot, reply, reply_capacity, reply_length)) {
            if (slot.flags.debug) {
                out_printf(slot.out, "Response receiving time [ms]: %u \n", ex_get_tick_count() - start);
            }
            return 0;
        }
        // Checked after the poll, so the slave is asked at least once even with a timeout of 0,
        // and a whole frame that arrives late is still taken. In a dry run this is the way out,
        // with 2.
        if (ex_get_tick_count() - start >= slot.timeout_ms) {
            reply_length = 0;
            slot.timed_out = 1;
            out_printf(slot.out, "Timeout reached while receiving I2C response (%u ms elapsed) \n", slot.timeout_ms);
            return 2;
        }
    }
}
