// The Ethernet transport: ZEQ frames in raw Ethernet frames of EtherType
// 0x8938 through the packet-capture library, the interface in promiscuous
// mode. The chip's MAC is given by the port name or learnt from its beacon.
//
// The capture handle is non-blocking and in immediate mode: every wait blocks
// in poll on its descriptor until a frame arrives or the deadline passes, and
// then drains every frame that is there.
#include "transport/ethernet.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/clock.h"
#include "transport/eth_frame.h"
#include "transport/eth_usable_devices.h"
#include "transport/platform/netif.h"
#include "transport/platform/pcap_library.h"
#include "transport/eth_devices.h"
#include "transport/host_record.h"
#include "transport/transport_media.h"

namespace {

eth_state& eth_of(port_object& port) {
    return medium_state_of<eth_state>(port);
}

const eth_state& eth_of(const port_object& port) {
    return medium_state_of<eth_state>(port);
}

// What one look at the capture handle gave.
struct received_frame {
    uint16_t kind;          // ETH_KIND_ZEQ, ETH_KIND_BEACON, another kind, or ETH_KIND_NONE
    bool captured;          // a frame was read, taken or not: look again before waiting
    bool read_failed;       // the capture read failed: wait out the time instead of reading again
    size_t payload_length;  // bytes copied after the 16-byte prefix
    uint8_t source[6];
};

bool is_zero_mac(const uint8_t* mac) {
    for (size_t i = 0; i < 6; ++i) {
        if (mac[i] != 0) {
            return false;
        }
    }
    return true;
}

bool is_unicast_mac(const uint8_t* mac) {
    return (mac[0] & 0x01) == 0;
}

// Reads one frame from the capture handle and filters it (eth_read_frame).
received_frame receive_frame(port_object& slot, uint8_t* payload, size_t capacity) {
    received_frame frame{};
    frame.kind = ETH_KIND_NONE;
    if (slot.flags.dry_run || eth_of(slot).pcap == nullptr) {
        return frame;
    }
    const pcap_functions* pcap = pcap_library(slot.out);
    if (pcap == nullptr) {
        frame.read_failed = true;
        return frame;
    }
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int status = pcap->next_ex(eth_of(slot).pcap, &header, &data);
    if (status < 0) {
        out_printf(slot.out, "Failed run run 'pcap_next_ex' \n");
        frame.read_failed = true;
        return frame;
    }
    if (status == 0 || header == nullptr || data == nullptr) {
        return frame;
    }
    frame.captured = true;
    eth_frame_view view = eth_read_frame(data, header->caplen, eth_of(slot).local_mac, payload, capacity);
    if (view.oversized) {
        // The frame's own length: one longer than the snapshot is captured cut.
        out_printf(slot.out, "Warning: Received packet length (%d bytes) is more than available buffer (%d bytes)\n",
                       static_cast<int>(header->len > header->caplen ? header->len : header->caplen),
                       static_cast<int>(ETH_FRAME_LIMIT));
    }
    frame.kind = view.kind;
    frame.payload_length = view.payload_length;
    memcpy(frame.source, view.source, 6);
    return frame;
}

// Blocks until a frame may be there or timeout_ms passed. In a dry run, after
// a failed read, or when the descriptor reports an error, it sleeps the time
// out instead, so that a wait never spins.
void wait_for_frames(port_object& slot, uint32_t timeout_ms, bool sleep_only) {
    const pcap_functions* pcap = eth_of(slot).pcap != nullptr ? pcap_library(slot.out) : nullptr;
    int fd = pcap != nullptr ? pcap->get_selectable_fd(eth_of(slot).pcap) : -1;
    if (!sleep_only && !slot.flags.dry_run && fd >= 0) {
        pollfd watch{fd, POLLIN, 0};
        int ready = poll(&watch, 1, static_cast<int>(timeout_ms));
        if (ready <= 0 || (watch.revents & POLLIN) != 0) {
            return;
        }
    }
    (void)poll(nullptr, 0, static_cast<int>(timeout_ms));
}

// Reads and drops what was captured before a request goes out: no reply to
// the request can be among it, but a reply that came after an earlier
// exchange gave up can, and must not be taken for this one's. At most
// STALE_FRAME_LIMIT frames (more than a capture ring holds), so that a
// flood of frames cannot hold the request back; a failed read ends it.
void discard_captured(port_object& slot, uint8_t* scratch, size_t capacity) {
    constexpr int STALE_FRAME_LIMIT = 4096;
    for (int n = 0; n < STALE_FRAME_LIMIT; ++n) {
        received_frame frame = receive_frame(slot, scratch, capacity);
        if (!frame.captured) {
            return;
        }
    }
}

void print_beacon_line(port_object& slot, uint32_t elapsed, const uint8_t* mac) {
    text_line& line = slot.scratch.line;
    line_reset(line);
    line_append(line, "Beacon frame received (%u ms). The following mac will be used for destination: ", elapsed);
    line_append_hex(line, mac, 6);
    line_append(line, "\n");
    line_write(slot.out, line);
}

// Listens for the chip's beacon and takes its source as dest_mac; after
// ETH_BEACON_WAIT_MS without one, sends to broadcast.
void resolve_by_beacon(port_object& slot) {
    out_printf(slot.out, "The destination mac address was not specified explicitly.\n");
    out_printf(slot.out, "The beacon frame listening for %d ms will be used to resolve the destination mac.\n",
                   static_cast<int>(ETH_BEACON_WAIT_MS));
    uint32_t start = ex_get_tick_count();
    for (;;) {
        received_frame frame = receive_frame(slot, nullptr, 0);
        uint32_t elapsed = ex_get_tick_count() - start;
        if (frame.kind == ETH_KIND_BEACON) {
            print_beacon_line(slot, elapsed, frame.source);
            memcpy(eth_of(slot).dest_mac, frame.source, 6);
            return;
        }
        if (elapsed >= ETH_BEACON_WAIT_MS) {
            out_printf(slot.out, 
                "Timeout reached while listening beacon frames. Broadcast mac will be used for destination.\n");
            memcpy(eth_of(slot).dest_mac, ETH_BROADCAST_MAC, 6);
            return;
        }
        if (!frame.captured) {
            wait_for_frames(slot, ETH_BEACON_WAIT_MS - elapsed, frame.read_failed);
        }
    }
}

void close_handle(port_object& slot) {
    if (eth_of(slot).pcap != nullptr) {
        const pcap_functions* pcap = pcap_library(slot.out);
        if (pcap != nullptr) {
            pcap->close(eth_of(slot).pcap);
        }
        eth_of(slot).pcap = nullptr;
    }
}

// Fails a set-up step on the handle: the handle is closed at once.
int refuse_handle(port_object& slot, const char* step) {
    out_printf(slot.out, "Failed to run '%s' on the adapter '%s'\n", step, eth_of(slot).device_name);
    close_handle(slot);
    return 2;
}

// Finds the device of interface_number and its name and address under the
// host lock: the capture library's device list is looked up by one thread
// at a time. True, or false after printing.
bool find_device(port_object& slot, const pcap_functions& pcap, netif_info& info) {
    eth_state& eth = eth_of(slot);
    const int number = static_cast<int>(eth.interface_number);
    const host_scope held;
    char error[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* list = nullptr;
    if (pcap.findalldevs(&list, error) == -1) {
        out_printf(slot.out, "Failed to run 'pcap_findalldevs': %s\n", error);
        out_printf(slot.out, "e%d - Failed to resolve native device name \n", number);
        return false;
    }
    const pcap_if_t* device = eth_usable_device(list, eth.interface_number, NETIF_SYSFS_ROOT, info);
    if (device == nullptr) {
        pcap.freealldevs(list);
        out_printf(slot.out, "e%d - Failed to resolve native device name \n", number);
        return false;
    }
    snprintf(eth.device_name, sizeof eth.device_name, "%s", device->name);
    pcap.freealldevs(list);
    return true;
}

// Finds the device of interface_number and its address, opens and activates
// the capture handle. 0 with is_open 1, or 2 after printing. The handle is
// the port's own: making, reading and sending on it need no lock.
int open_device(port_object& slot) {
    const pcap_functions* pcap = pcap_library(slot.out);
    if (pcap == nullptr) {
        return 2;
    }
    eth_state& eth = eth_of(slot);
    const int number = static_cast<int>(eth.interface_number);
    netif_info info{};
    if (!find_device(slot, *pcap, info)) {
        return 2;
    }
    char error[PCAP_ERRBUF_SIZE] = "";

    if (info.address_length != 6 || is_zero_mac(info.mac)) {
        out_printf(slot.out, "e%d (%s) - Failed to resolve device mac address \n", number, eth.device_name);
        return 2;
    }
    memcpy(eth.local_mac, info.mac, 6);

    error[0] = '\0';
    eth.pcap = pcap->create(eth.device_name, error);
    if (eth.pcap == nullptr) {
        out_printf(slot.out, "Failed to run 'pcap_create' on the adapter '%s' (%s)\n", eth.device_name, error);
        return 2;
    }
    if (pcap->set_timeout(eth.pcap, 1) != 0) {
        return refuse_handle(slot, "pcap_set_timeout");
    }
    if (pcap->set_promisc(eth.pcap, 1) != 0) {
        return refuse_handle(slot, "pcap_set_promisc");
    }
    if (pcap->set_immediate_mode(eth.pcap, 1) != 0) {
        return refuse_handle(slot, "pcap_set_immediate_mode");
    }
    if (pcap->set_snaplen(eth.pcap, ETH_CAPTURE_SNAPLEN) != 0) {
        return refuse_handle(slot, "pcap_set_snaplen");
    }
    if (pcap->set_buffer_size(eth.pcap, ETH_CAPTURE_BUFFER_BYTES) != 0) {
        return refuse_handle(slot, "pcap_set_buffer_size");
    }
    int activated = pcap->activate(eth.pcap);
    if (activated < 0) {
        // The library's reason (no capture permission, interface down, ...)
        // follows on a line of its own.
        const char* reason = pcap->geterr(eth.pcap);
        if (reason == nullptr || reason[0] == '\0') {
            reason = pcap->statustostr(activated);
        }
        out_printf(slot.out, "Failed to run 'pcap_activate' on the adapter '%s'\n", eth.device_name);
        out_printf(slot.out, "%s\n", reason);
        close_handle(slot);
        return 2;
    }
    error[0] = '\0';
    if (pcap->setnonblock(eth.pcap, 1, error) != 0) {
        out_printf(slot.out, "Failed to run 'pcap_setnonblock' on the adapter '%s' (%s)\n", eth.device_name, error);
        close_handle(slot);
        return 2;
    }
    if (pcap->get_selectable_fd(eth.pcap) < 0) {
        return refuse_handle(slot, "pcap_get_selectable_fd");
    }
    slot.is_open = 1;
    return 0;
}

// Opens the device and, while dest_mac is all zero, resolves it by beacon.
int attach_device(port_object& slot) {
    if (open_device(slot) != 0) {
        return 2;
    }
    if (is_zero_mac(eth_of(slot).dest_mac)) {
        resolve_by_beacon(slot);
    }
    return 0;
}

// A response is taken from the chip only: while dest_mac is a unicast
// address, a frame from any other station is not the chip's answer.
bool from_chip(const port_object& slot, const uint8_t* source) {
    return !is_unicast_mac(eth_of(slot).dest_mac) || memcmp(source, eth_of(slot).dest_mac, 6) == 0;
}

int ethernet_exchange(port_object& slot, const uint8_t* request, uint32_t request_length, uint8_t* reply,
                      size_t reply_capacity, uint64_t& reply_length) {
    reply_length = 0;
    if (slot.is_open == 0 && attach_device(slot) != 0) {
        return 2;
    }
    if (request_length > ETH_REQUEST_LIMIT) {
        out_printf(slot.out, 
            "Failed to send ethernet frame - request data length (%u) is more than available ethernet buffer "
            "(%u)\n",
            request_length, static_cast<unsigned>(ETH_REQUEST_LIMIT));
        return 2;
    }
    static_assert(sizeof slot.scratch.frame >= ETH_FRAME_LIMIT, "a frame fits the port's scratch");
    uint8_t* frame = slot.scratch.frame;
    memcpy(frame, eth_of(slot).dest_mac, 6);
    memcpy(frame + 6, eth_of(slot).local_mac, 6);
    frame[12] = ETH_TYPE_ZEQ >> 8;
    frame[13] = ETH_TYPE_ZEQ & 0xFF;
    frame[14] = ETH_KIND_ZEQ >> 8;
    frame[15] = ETH_KIND_ZEQ & 0xFF;
    memcpy(frame + ETH_PREFIX_SIZE, request, request_length);
    discard_captured(slot, reply, reply_capacity);
    if (!slot.flags.dry_run) {
        const pcap_functions* pcap = pcap_library(slot.out);
        if (pcap == nullptr ||
            pcap->sendpacket(eth_of(slot).pcap, frame, static_cast<int>(request_length + ETH_PREFIX_SIZE)) != 0) {
            out_printf(slot.out, "Failed to send ethernet frame\n");
            return 2;
        }
    }

    uint32_t start = ex_get_tick_count();
    for (;;) {
        reply_length = 0;
        received_frame received = receive_frame(slot, reply, reply_capacity);
        if (received.kind == ETH_KIND_ZEQ && from_chip(slot, received.source)) {
            if (slot.flags.debug) {
                out_printf(slot.out, "Response receiving time [ms]: %u \n", ex_get_tick_count() - start);
            }
            uint64_t length = 0;
            if (eth_reply_length(reply, received.payload_length, length)) {
                reply_length = length;
                return 0;
            }
            out_printf(slot.out, "Failed to parse zeq header\n");
        } else if (received.kind == ETH_KIND_BEACON && slot.flags.debug) {
            out_printf(slot.out, "Beacon frame received\n");
        }
        uint32_t elapsed = ex_get_tick_count() - start;
        if (elapsed >= slot.timeout_ms) {
            slot.timed_out = 1;
            out_printf(slot.out, "Timeout reached while receiving Ethernet response (%u ms elapsed) \n", slot.timeout_ms);
            return 2;
        }
        if (!received.captured) {
            wait_for_frames(slot, slot.timeout_ms - elapsed, received.read_failed);
        }
    }
}

int ethernet_close(port_object& slot) {
    if (slot.is_open == 0) {
        return 0;
    }
    close_handle(slot);
    slot.is_open = 0;
    return 0;
}

constexpr transport_ops ethernet_ops{
    .close = ethernet_close,
    .exchange = ethernet_exchange,
};

int ethernet_attach(port_object& slot, const port_name_fields& fields, uint32_t /*bitrate*/) {
    slot.ops = &ethernet_ops;
    eth_of(slot) = eth_state{};
    eth_of(slot).interface_number = fields.adapter;
    eth_of(slot).pcap = nullptr;
    memset(eth_of(slot).device_name, 0, sizeof eth_of(slot).device_name);
    memset(eth_of(slot).local_mac, 0, sizeof eth_of(slot).local_mac);
    memcpy(eth_of(slot).dest_mac, fields.dest_mac, sizeof eth_of(slot).dest_mac);
    return attach_device(slot);
}

// The interface the port captures on and, for a USB network adapter, its
// serial number.
void ethernet_describe(const port_object& slot, port_description& description) {
    const eth_state& eth = eth_of(slot);
    if (eth.device_name[0] == '\0') {
        return;
    }
    snprintf(description.device, sizeof description.device, "%s", eth.device_name);
    netif_usb_serial(NETIF_SYSFS, eth.device_name, description.usb_serial, sizeof description.usb_serial);
}

}  // namespace

const transport_medium ethernet_medium{
    .name = "Ethernet",
    .port_letter = PORT_LETTERS[TRANSPORT_ETHERNET],
    .attach = ethernet_attach,
    .state_size = sizeof(eth_state),
    .enumerate = ex_eth_get_devices,
    .listing_failure = "Failed to get Ethernet devices \n",
    .takes_dest_mac = true,
    .decides_ports_status = true,
    .carries_rif_logs = false,
    .input_descriptor = nullptr,
    .receive = nullptr,
    .set_log_hook = nullptr,
    .describe = ethernet_describe,
};

eth_state& ethernet_state(port_object& port) {
    return eth_of(port);
}
