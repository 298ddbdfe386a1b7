// The Ethernet front: the chips on a network interface, reached with raw
// Ethernet frames of EtherType 0x8938 on an AF_PACKET socket. Requests (kind
// 0x0E01) addressed to the simulator's MAC or to broadcast are answered to
// their sender; beacons (kind 0x0E02) go out at the scenario's period.
//
// The socket takes the interface into promiscuous mode, so it sees frames
// for other stations too; those are recorded as stray and not answered.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hex_bytes.h"
#include "sim_clock.h"
#include "sim_server.h"

namespace kestrum_sim {

namespace {

constexpr uint16_t ethertype_zeq = 0x8938;
constexpr uint16_t kind_zeq = 0x0E01;
constexpr uint16_t kind_beacon = 0x0E02;
constexpr size_t prefix_size = 16;  // destination, source, EtherType, kind
constexpr uint8_t broadcast_mac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A complete frame with the time it is due, on the clock of sim_now_ms. `kind` and `note` go to
// the transcript, not onto the wire; they are borrowed pointers and must stay valid while the
// frame waits in the queue.
struct out_frame {
    double due_ms = 0;
    std::vector<uint8_t> wire;
    const char* kind = "response";
    const char* note = nullptr;
};

struct eth_front {
    sim_context* ctx = nullptr;
    int fd = -1;
    int ifindex = 0;
    std::string interface_name;
    uint8_t interface_mac[6] = {};
    uint8_t mac[6] = {};  // the source of everything sent
    // Negative means no beacons; eth_open sets it when the scenario has a beacon period.
    double next_beacon_ms = -1;
    std::vector<out_frame> queue;  // replies that wait for their time, in due order
    // Runs parallel to the scenario's fault list by index; pick_fault sizes it on first use.
    std::vector<uint32_t> fired;   // per Ethernet fault
    std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
};

// Reads errno, so it belongs directly after the call that failed.
int fail_with(std::string& error, const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return 2;
}

// Both 16-bit fields go out high byte first, so 0x8938 becomes 89 38. Nothing is padded here: an
// empty payload gives a frame of 16 bytes.
std::vector<uint8_t> make_frame(const uint8_t* destination, const uint8_t* source, uint16_t ethertype, uint16_t kind,
                                const uint8_t* payload, size_t count) {
    std::vector<uint8_t> wire(prefix_size + count);
    std::memcpy(wire.data(), destination, 6);
    std::memcpy(wire.data() + 6, source, 6);
    wire[12] = static_cast<uint8_t>(ethertype >> 8);
    wire[13] = static_cast<uint8_t>(ethertype);
    wire[14] = static_cast<uint8_t>(kind >> 8);
    wire[15] = static_cast<uint8_t>(kind);
    if (count > 0) std::memcpy(wire.data() + prefix_size, payload, count);
    return wire;
}

// A frame of 16 bytes or fewer has no ZEQ part, so it is logged with a ZEQ length of 0.
void record(eth_front& e, const char* dir, const char* kind, const uint8_t* wire, size_t count, const char* note) {
    const uint8_t* zeq = count > prefix_size ? wire + prefix_size : wire;
    size_t zeq_count = count > prefix_size ? count - prefix_size : 0;
    transcript_frame(e.ctx->log, dir, kind, zeq, zeq_count, wire, count, note);
}

// The socket does not block, so a full send buffer shows up here as a failure. The frame is then
// not tried again; the transcript gets the reason in place of the frame's own note.
void transmit(eth_front& e, const out_frame& f) {
    ssize_t sent = send(e.fd, f.wire.data(), f.wire.size(), 0);
    if (sent != static_cast<ssize_t>(f.wire.size())) {
        std::string note = std::string("not sent: ") + std::strerror(errno);
        record(e, "out", f.kind, f.wire.data(), f.wire.size(), note.c_str());
        return;
    }
    record(e, "out", f.kind, f.wire.data(), f.wire.size(), f.note);
}

// Sending at once needs an empty queue, otherwise a new frame could overtake one that is already
// waiting. The insert goes behind frames with the same due time: into 10, 20, 20 a new 20 goes
// last and a 15 goes second. answer() relies on this to keep a faulty frame ahead of the genuine
// one.
void push(eth_front& e, out_frame f) {
    if (f.due_ms <= sim_now_ms() && e.queue.empty()) {
        transmit(e, f);
        return;
    }
    auto at = std::upper_bound(e.queue.begin(), e.queue.end(), f.due_ms,
                               [](double due, const out_frame& other) { return due < other.due_ms; });
    e.queue.insert(at, std::move(f));
}

// The time is read once, so the pass ends at a fixed point however long the sends take. Sent
// frames are removed together after the loop.
void send_due(eth_front& e) {
    double now = sim_now_ms();
    size_t done = 0;
    while (done < e.queue.size() && e.queue[done].due_ms <= now) transmit(e, e.queue[done++]);
    e.queue.erase(e.queue.begin(), e.queue.begin() + static_cast<std::ptrdiff_t>(done));
}

// With a period of 100, a beacon due at 1000 that goes out at 1030 puts the next at 1130, and the
// missed time is not made up.
void send_beacons(eth_front& e) {
    uint32_t period = e.ctx->config.eth.beacon_ms;
    if (period == 0 || e.next_beacon_ms < 0) return;
    double now = sim_now_ms();
    if (e.next_beacon_ms > now) return;
    out_frame beacon;
    beacon.wire = make_frame(e.ctx->config.eth.beacon_dest, e.mac, ethertype_zeq, kind_beacon, nullptr, 0);
    beacon.kind = "beacon";
    transmit(e, beacon);
    // A period after this one went out, however late it was: beacons are
    // never closer together than the period.
    e.next_beacon_ms = sim_now_ms() + period;
}

// The first Ethernet fault that matches this request, counted as fired.
const eth_fault_config* pick_fault(eth_front& e, uint32_t request_number) {
    const std::vector<eth_fault_config>& faults = e.ctx->config.eth.faults;
    if (e.fired.size() < faults.size()) e.fired.resize(faults.size(), 0);
    for (size_t i = 0; i < faults.size(); ++i) {
        const eth_fault_config& f = faults[i];
        // A used-up fault is passed over rather than ending the search, so a later one in the list
        // can take the request.
        if (f.count != 0 && e.fired[i] >= f.count) continue;
        if (f.request != 0 && f.request != request_number) continue;
        ++e.fired[i];
        return &f;
    }
    return nullptr;
}

// The reply to `sender` as the fault changes it.
out_frame faulty_reply(const eth_front& e, const eth_fault_config& f, const uint8_t* sender, const reply_plan& plan) {
    // Starts from the genuine reply; the switch changes one property for the kinds that need it
    // before the frame is built, and the kinds that alter the total size are handled afterwards.
    const uint8_t* destination = sender;
    const uint8_t* source = e.mac;
    uint16_t ethertype = ethertype_zeq;
    size_t zeq_count = plan.frame.size();
    switch (f.kind) {
    case eth_fault_kind::source: source = f.mac_is_sender ? sender : f.mac; break;
    case eth_fault_kind::destination: destination = f.mac_is_sender ? sender : f.mac; break;
    case eth_fault_kind::ethertype: ethertype = f.ethertype; break;
    // This size leaves out the 16-byte prefix: size 20 puts up to 36 bytes on the wire.
    case eth_fault_kind::truncate: zeq_count = std::min<size_t>(zeq_count, f.size); break;
    default: break;
    }
    out_frame out;
    out.wire = make_frame(destination, source, ethertype, kind_zeq, plan.frame.data(), zeq_count);
    // Here the size covers the whole frame: 56 bytes with size 1600 get 1544 filler bytes, and a
    // frame already that long stays as it is.
    if (f.kind == eth_fault_kind::pad && out.wire.size() < f.size) out.wire.resize(f.size, 0x55);
    // The cut may reach into the prefix: size 14 ends the frame after the EtherType, without the
    // kind.
    if (f.kind == eth_fault_kind::short_frame) out.wire.resize(std::min<size_t>(out.wire.size(), f.size));
    out.note = eth_fault_name(f.kind);
    return out;
}

// Needs a frame that stray_reason let through, since it takes the sender's MAC and the payload
// without checking the length. `sender` points into the receive buffer, and make_frame copies it
// before the next frame is read.
void answer(eth_front& e, const uint8_t* wire, size_t count) {
    const uint8_t* sender = wire + 6;
    reply_plan plan;
    if (sim_handle_request(*e.ctx, wire + prefix_size, count - prefix_size, plan) != 0) {
        record(e, "in", "request", wire, count, "no chip replies");
        return;
    }
    // Logged before the reply is pushed, because push may transmit at once and the transcript
    // should show the request first.
    record(e, "in", "request", wire, count, nullptr);
    if (!plan.send) return;
    double due = sim_now_ms() + plan.delay_ms;
    out_frame genuine;
    genuine.due_ms = due;
    genuine.wire = make_frame(sender, e.mac, ethertype_zeq, kind_zeq, plan.frame.data(), plan.frame.size());
    genuine.note = plan.fault;
    // Picked after the check of plan.send, so a reply that is suppressed does not use up an
    // Ethernet fault.
    const eth_fault_config* fault = pick_fault(e, e.ctx->request_count);
    if (fault == nullptr) {
        push(e, std::move(genuine));
        return;
    }
    out_frame changed = faulty_reply(e, *fault, sender, plan);
    changed.due_ms = due;
    push(e, std::move(changed));
    if (fault->and_reply) push(e, std::move(genuine));
}

// Why a received frame is not a request for the simulator, or null.
const char* stray_reason(const eth_front& e, const uint8_t* wire, size_t count) {
    // The length check must come first: the tests below read up to byte 15.
    if (count < prefix_size) return "shorter than 16 bytes";
    if (((wire[12] << 8) | wire[13]) != ethertype_zeq) return "another EtherType";
    // The interface's own MAC is accepted even when the scenario gives the simulator another one.
    bool to_us = std::memcmp(wire, e.mac, 6) == 0 || std::memcmp(wire, e.interface_mac, 6) == 0 ||
                 std::memcmp(wire, broadcast_mac, 6) == 0;
    if (!to_us) return "addressed to another station";
    if (((wire[14] << 8) | wire[15]) != kind_zeq) return "not a request";
    return nullptr;
}

void take_frames(eth_front& e) {
    // Reads until the socket has nothing left or reports an error other than an interrupted call.
    for (;;) {
        sockaddr_ll from{};
        socklen_t from_length = sizeof from;
        ssize_t n = recvfrom(e.fd, e.buffer.data(), e.buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (from.sll_pkttype == PACKET_OUTGOING) continue;  // what this socket sent itself
        // With MSG_TRUNC the result is the frame's real length, which can exceed the buffer: 70000
        // would be cut to the 65536 bytes that were stored.
        size_t count = std::min(static_cast<size_t>(n), e.buffer.size());
        const char* stray = stray_reason(e, e.buffer.data(), count);
        if (stray != nullptr) {
            record(e, "in", "stray", e.buffer.data(), count, stray);
            continue;
        }
        answer(e, e.buffer.data(), count);
    }
}

void* eth_create() { return new eth_front; }

// Resetting the descriptor makes a second call harmless, so eth_close followed by eth_destroy
// closes the socket once.
void release(eth_front& e) {
    if (e.fd >= 0) close(e.fd);
    e.fd = -1;
}

void eth_destroy(void* state) {
    eth_front* e = static_cast<eth_front*>(state);
    release(*e);
    delete e;
}

// A failure returns 2 with the reason in `error` and may leave the socket open; release closes it
// later.
int eth_open(void* state, sim_context& ctx, const front_options& options, std::string& ready, std::string& error) {
    eth_front& e = *static_cast<eth_front*>(state);
    e.ctx = &ctx;
    e.interface_name = options.interface_name;
    // IFNAMSIZ counts the terminating zero, so a name that long would not fit into ifr_name.
    if (e.interface_name.empty() || e.interface_name.size() >= IFNAMSIZ) {
        error = "--eth needs the name of a network interface";
        return 2;
    }
    e.ifindex = static_cast<int>(if_nametoindex(e.interface_name.c_str()));
    if (e.ifindex == 0) return fail_with(error, "interface " + e.interface_name);
    // Protocol 0: nothing is received before the bind names the EtherType and interface.
    e.fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (e.fd < 0) return fail_with(error, "AF_PACKET socket");
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", e.interface_name.c_str());
    if (ioctl(e.fd, SIOCGIFHWADDR, &request) != 0) return fail_with(error, "address of " + e.interface_name);
    std::memcpy(e.interface_mac, request.ifr_hwaddr.sa_data, 6);
    std::memcpy(e.mac, ctx.config.eth.has_mac ? ctx.config.eth.mac : e.interface_mac, 6);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ethertype_zeq);
    address.sll_ifindex = e.ifindex;
    if (bind(e.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail_with(error, "bind to " + e.interface_name);
    // The membership belongs to the socket, so closing it also ends promiscuous mode for this
    // front.
    packet_mreq membership{};
    membership.mr_ifindex = e.ifindex;
    membership.mr_type = PACKET_MR_PROMISC;
    if (setsockopt(e.fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        return fail_with(error, "promiscuous mode on " + e.interface_name);
    // Due now, so the first beacon goes out in the first pass of eth_drain.
    if (ctx.config.eth.beacon_ms > 0) e.next_beacon_ms = sim_now_ms();
    ready = e.interface_name + " " + to_hex(e.mac, 6);
    return 0;
}

// Lowers `wake_ms` and does not raise it; a negative value means no deadline yet. With 500 passed
// in, a reply due at 300 and a beacon at 350, it becomes 300.
void eth_prepare(void* state, sim_context&, std::vector<pollfd>& fds, double& wake_ms) {
    eth_front& e = *static_cast<eth_front*>(state);
    fds.push_back({e.fd, POLLIN, 0});
    auto lower = [&](double t) {
        if (t >= 0 && (wake_ms < 0 || t < wake_ms)) wake_ms = t;
    };
    if (!e.queue.empty()) lower(e.queue.front().due_ms);
    if (e.ctx->config.eth.beacon_ms > 0) lower(e.next_beacon_ms);
}

// Receiving comes first, so a reply that is due at once but had to queue behind others can still
// leave in the same pass.
void eth_drain(void* state, sim_context&) {
    eth_front& e = *static_cast<eth_front*>(state);
    take_frames(e);
    send_due(e);
    send_beacons(e);
}

// The poll results are not needed: reading does not block, and a wake-up may be for a due reply or
// beacon with nothing to read.
void eth_service(void* state, sim_context& ctx, const pollfd*, size_t) { eth_drain(state, ctx); }

void eth_close(void* state, sim_context&) { release(*static_cast<eth_front*>(state)); }

}  // namespace

const front_ops eth_front_ops{
    .name = "eth",
    .create = eth_create,
    .destroy = eth_destroy,
    .open = eth_open,
    .prepare = eth_prepare,
    .service = eth_service,
    .drain = eth_drain,
    .close = eth_close,
};

}  // namespace kestrum_sim
