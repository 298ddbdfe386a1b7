// The I2C front: the host's adapter library (the virtual adapter,
// virtual_adapter/aardvark.so) connects over a Unix socket in the port
// directory and forwards every adapter call here. The front plays the
// scenario's adapters and, at the scenario's slave addresses, the chips: a
// write carries one request frame; reads answer sixteen 0xFF bytes until the
// reply is ready, then the reply's bytes in order, then 0xFF again. Every
// transfer takes its bus time at the adapter's bit rate before its answer
// goes back, as on a real bus.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "install_paths.h"
#include "port_directory.h"
#include "sim_clock.h"
#include "sim_server.h"
#include "virtual_adapter_wire.h"

namespace kestrum_sim {

namespace {

constexpr uint32_t bits_per_byte = 9;  // eight data bits and the acknowledge
constexpr uint32_t default_bitrate_khz = 100;
constexpr uint8_t idle_byte = 0xFF;

// Ownership is kept by client id, not by descriptor, because the system reuses descriptor numbers
// while ids keep counting up.
struct adapter_state {
    i2c_adapter_config config;
    int owner = -1;  // the client that opened it, -1 while closed
    uint32_t bitrate_khz = default_bitrate_khz;
};

// Between a request and the end of its reply, `position` runs from 0 to reply.size(). The reply
// can be read only while `pending` is set and ready_ms has come.
struct slave_state {
    uint8_t address = 0;
    std::vector<uint8_t> reply;  // the reply being read out
    size_t position = 0;         // bytes of it read so far
    bool pending = false;        // a reply is due
    double ready_ms = 0;         // ... from this time on
    // The note for the transcript's response line, written once the reply has been read out.
    const char* fault = nullptr;
};

// One program using the library.
struct client {
    int id = 0;
    int fd = -1;
    bool answer_due = false;  // the answer of its last call waits for its bus time
    double due_ms = 0;
    std::vector<uint8_t> answer;
};

// A handle is an index into `adapters` plus one, so that vector must keep its order while clients
// are connected. lock_fd stays open as long as the socket is served, since closing it gives up the
// lock.
struct i2c_front {
    sim_context* ctx = nullptr;
    port_directory dir;
    std::string socket_path;
    int lock_fd = -1;
    int listen_fd = -1;
    int next_client = 1;
    std::vector<client> clients;
    std::vector<adapter_state> adapters;
    std::vector<slave_state> slaves;
};

void note_call(i2c_front& f, const char* what, long value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %ld", what, value);
    transcript_frame(f.ctx->log, "in", "call", nullptr, 0, nullptr, 0, text);
}

// One kHz is one bit per millisecond, so 20 bytes at 100 kHz take 20 x 9 / 100 = 1.8 ms. The
// default rate stands in for a missing adapter or a zero rate, which would otherwise divide by
// zero.
double bus_ms(const adapter_state* adapter, size_t bytes) {
    uint32_t khz = adapter != nullptr && adapter->bitrate_khz != 0 ? adapter->bitrate_khz : default_bitrate_khz;
    return static_cast<double>(bytes * bits_per_byte) / khz;
}

// Handle 1 is adapters[0]. A handle out of range, or one of an adapter that this client does not
// hold, gives null, which the callers answer with va_status_bad_handle.
adapter_state* adapter_of(i2c_front& f, const client& c, int32_t handle) {
    if (handle < 1 || static_cast<size_t>(handle) > f.adapters.size()) return nullptr;
    adapter_state& a = f.adapters[static_cast<size_t>(handle) - 1];
    return a.owner == c.id ? &a : nullptr;
}

slave_state* slave_at(i2c_front& f, int32_t address) {
    for (slave_state& s : f.slaves)
        if (s.address == address) return &s;
    return nullptr;
}

// Builds the whole message, a va_reply followed by `count` data bytes, replacing what `answer`
// held.
void put_reply(std::vector<uint8_t>& answer, int32_t result, const uint8_t* data, size_t count) {
    va_reply reply{result, static_cast<uint32_t>(count)};
    answer.resize(sizeof reply + count);
    std::memcpy(answer.data(), &reply, sizeof reply);
    if (count > 0) std::memcpy(answer.data() + sizeof reply, data, count);
}

// The chips' answer to one written request, ready after `delay_ms`.
void take_request(i2c_front& f, slave_state& slave, const uint8_t* frame, size_t length, double written_ms) {
    const i2c_config& cfg = f.ctx->config.i2c;
    transcript_frame(f.ctx->log, "in", "request", frame, length, nullptr, 0, nullptr);
    // A new request discards a reply that is unread or half read; until the new one is ready the
    // slave sends idle bytes.
    slave.pending = false;
    slave.reply.clear();
    slave.position = 0;
    reply_plan plan;
    // The request is handled before never_ready is looked at, so the chips still act on it. On
    // each of these exits `pending` stays false and reads return only 0xFF.
    if (sim_handle_request(*f.ctx, frame, length, plan) != 0 || cfg.never_ready || !plan.send) return;
    slave.reply = plan.frame;
    slave.fault = plan.fault;
    // The size test protects bytes 10 and 11. With header_length 0x40 and a tag of 5 the word
    // becomes 0x0405, sent as 04 05; bits of header_length above the low 12 are lost in the cast.
    if (cfg.header_length != 0 && slave.reply.size() >= 12) {
        // The length word at bytes 10-11: frame length in bits 15-4, its tag in bits 3-0.
        uint16_t word = static_cast<uint16_t>((cfg.header_length << 4) | (slave.reply[11] & 0x0F));
        slave.reply[10] = static_cast<uint8_t>(word >> 8);
        slave.reply[11] = static_cast<uint8_t>(word & 0xFF);
        slave.fault = "header_length";
    }
    slave.pending = true;
    // The chip's delay starts when the write has left the bus: a write begun at 100 that takes 1.8
    // ms, with a delay of 5, is ready at 106.8.
    slave.ready_ms = written_ms + plan.delay_ms;
}

// Fills `out` with what the slave sends for a read of `count` bytes at `now`.
void read_slave(i2c_front& f, slave_state& slave, size_t count, double now, std::vector<uint8_t>& out) {
    out.assign(count, idle_byte);
    // `now` is the time the read began, so a read that begins before ready_ms gets only idle
    // bytes, even if the reply becomes ready during its bus time.
    if (!slave.pending || now < slave.ready_ms) return;
    size_t left = slave.reply.size() - slave.position;
    // A 20-byte reply read 16 bytes at a time gives 16 bytes, then the last 4 followed by 12 idle
    // bytes.
    size_t taken = std::min(left, count);
    if (taken > 0) std::memcpy(out.data(), slave.reply.data() + slave.position, taken);
    slave.position += taken;
    // The response is logged once, when its last byte has been taken. A reply cut off by a new
    // request leaves no response line.
    if (slave.position >= slave.reply.size()) {
        transcript_frame(f.ctx->log, "out", "response", slave.reply.data(), slave.reply.size(), nullptr, 0, slave.fault);
        slave.pending = false;
        slave.reply.clear();
        slave.position = 0;
    }
}

// Handles one call; the answer goes into c.answer, due after the returned time.
double handle_call(i2c_front& f, client& c, const va_request& request, const uint8_t* data, size_t data_count) {
    const i2c_config& cfg = f.ctx->config.i2c;
    double now = sim_now_ms();
    switch (request.op) {
    case va_op_version:
        put_reply(c.answer, static_cast<int32_t>(cfg.version), nullptr, 0);
        return 0;
    case va_op_find_devices: {
        if (cfg.find_status != 0) {
            put_reply(c.answer, cfg.find_status, nullptr, 0);
            return 0;
        }
        size_t found = f.adapters.size();
        // The caller's two array sizes limit what is copied, and negative sizes count as 0, but
        // the result states how many adapters exist. With three adapters and sizes 2 and 0, the
        // result is 3 with 4 bytes of data.
        size_t words = std::min(found, static_cast<size_t>(std::max(request.a, 0)));
        size_t ids = std::min(found, static_cast<size_t>(std::max(request.b, 0)));
        std::vector<uint8_t> bytes(words * sizeof(uint16_t) + ids * sizeof(uint32_t));
        for (size_t i = 0; i < words; ++i) {
            const adapter_state& a = f.adapters[i];
            // Bit 15 marks an adapter that cannot be opened now, so port 1 is listed as 0x8001
            // when held. This needs port numbers to stay within 0x7FFF.
            uint16_t word = static_cast<uint16_t>(a.config.port | ((a.config.in_use || a.owner >= 0) ? 0x8000 : 0));
            std::memcpy(bytes.data() + i * sizeof word, &word, sizeof word);
        }
        for (size_t i = 0; i < ids; ++i) {
            uint32_t id = f.adapters[i].config.unique_id;
            // The ids follow directly after the port words, for instance at byte 6 after three
            // words, which may be unaligned for a uint32_t; hence the memcpy.
            std::memcpy(bytes.data() + words * sizeof(uint16_t) + i * sizeof id, &id, sizeof id);
        }
        put_reply(c.answer, static_cast<int32_t>(found), bytes.data(), bytes.size());
        return 0;
    }
    case va_op_open: {
        note_call(f, "open", request.a);
        // This result stands when no adapter has the port and when the matching one is already
        // held.
        int32_t result = va_status_unable_to_open;
        for (size_t i = 0; i < f.adapters.size(); ++i) {
            adapter_state& a = f.adapters[i];
            if (a.config.port != request.a) continue;
            if (a.config.in_use || a.owner >= 0) break;
            if (a.config.open_status != 0) {
                result = a.config.open_status;
                break;
            }
            a.owner = c.id;
            // Each opening starts at the default rate, so a rate set by an earlier owner does not
            // carry over.
            a.bitrate_khz = default_bitrate_khz;
            // Counting handles from 1 keeps them apart from the open_status values, which are 0 or
            // below.
            result = static_cast<int32_t>(i + 1);
        }
        put_reply(c.answer, result, nullptr, 0);
        return 0;
    }
    case va_op_close: {
        note_call(f, "close", request.a);
        adapter_state* a = adapter_of(f, c, request.a);
        // adapter_of has matched the owner, so a client cannot close an adapter that another one
        // holds.
        if (a != nullptr) a->owner = -1;
        put_reply(c.answer, a != nullptr ? 1 : va_status_bad_handle, nullptr, 0);
        return 0;
    }
    case va_op_configure:
    case va_op_pullup:
    case va_op_target_power:
    case va_op_bitrate:
    case va_op_bus_timeout: {
        // Indexed by distance from va_op_configure, so the names must follow the order of the op
        // values, and those must be consecutive.
        static const char* const names[] = {"configure", "pullup", "target_power", "bitrate", "bus_timeout"};
        note_call(f, names[request.op - va_op_configure], request.b);
        adapter_state* a = adapter_of(f, c, request.a);
        int32_t result = va_status_bad_handle;
        if (a != nullptr) {
            // The requested value is echoed as the result. Only the bit rate has an effect here:
            // after 400, a 20-byte transfer takes 0.45 ms instead of 1.8. Zero or a negative rate
            // is echoed but not stored.
            result = request.b;
            if (request.op == va_op_bitrate && request.b > 0) a->bitrate_khz = static_cast<uint32_t>(request.b);
        }
        put_reply(c.answer, result, nullptr, 0);
        return 0;
    }
    case va_op_write: {
        adapter_state* a = adapter_of(f, c, request.a);
        if (a == nullptr) {
            put_reply(c.answer, va_status_bad_handle, nullptr, 0);
            return 0;
        }
        double took = cfg.pace ? bus_ms(a, data_count) : 0;
        slave_state* slave = slave_at(f, request.b);
        // Stays 0 when no slave has the address; the bus time of the data is still charged.
        int32_t written = 0;
        if (slave != nullptr) {
            take_request(f, *slave, data, data_count, now + took);
            // The chips have received the whole frame; only the reported count is lowered. 20
            // bytes with short_write 4 report 16, and the count stops at 0 rather than wrapping.
            written = static_cast<int32_t>(data_count > cfg.short_write ? data_count - cfg.short_write : 0);
        }
        put_reply(c.answer, written, nullptr, 0);
        return took;
    }
    case va_op_read: {
        adapter_state* a = adapter_of(f, c, request.a);
        if (a == nullptr) {
            put_reply(c.answer, va_status_bad_handle, nullptr, 0);
            return 0;
        }
        double took = cfg.pace ? bus_ms(a, request.count) : 0;
        // Tested before the slave is looked up, so a read that is made to fail takes nothing from
        // a waiting reply.
        if (cfg.read_status != 0) {
            put_reply(c.answer, cfg.read_status, nullptr, 0);
            // read_status_ms applies even when pacing is off.
            return cfg.read_status_ms != 0 ? cfg.read_status_ms : took;
        }
        slave_state* slave = slave_at(f, request.b);
        if (slave == nullptr) {
            put_reply(c.answer, va_status_nack, nullptr, 0);
            // Without an acknowledge only the address byte is charged: 9 bits, or 0.09 ms at 100
            // kHz.
            return cfg.pace ? bus_ms(a, 1) : 0;
        }
        std::vector<uint8_t> bytes;
        read_slave(f, *slave, request.count, now, bytes);
        put_reply(c.answer, 0, bytes.data(), bytes.size());
        return took;
    }
    default:
        put_reply(c.answer, va_status_bad_handle, nullptr, 0);
        return 0;
    }
}

// MSG_NOSIGNAL keeps a vanished program from ending the simulator with SIGPIPE, and MSG_DONTWAIT
// keeps a stalled one from blocking the others. A closed connection is noticed by serve_client's
// recv, not here.
void send_answer(client& c) {
    ssize_t sent;
    do {
        sent = send(c.fd, c.answer.data(), c.answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    c.answer_due = false;
    c.answer.clear();
}

// Frees the client's adapters for others. The entry stays in the list with fd -1, because callers
// are looping over f.clients; run_clients removes it afterwards.
void drop_client(i2c_front& f, client& c) {
    for (adapter_state& a : f.adapters)
        if (a.owner == c.id) a.owner = -1;
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    transcript_event(f.ctx->log, "disconnect");
}

// Reads and handles the client's next call, if one is waiting. False when
// the client went away.
bool serve_client(i2c_front& f, client& c) {
    // A client has one call in progress at a time. Reading the next one now would overwrite the
    // answer that is still waiting.
    if (c.answer_due) return true;
    // One buffer serves all clients, since each message is fully handled before the next recv.
    static uint8_t message[va_max_message];
    ssize_t n;
    do {
        n = recv(c.fd, message, sizeof message, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // Must come before the size test: -1 is also smaller than a request, and an idle client would
    // be dropped.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Covers a closed connection, where recv returns 0, as well as other errors and messages too
    // short for a request.
    if (n < static_cast<ssize_t>(sizeof(va_request))) return false;
    va_request request{};
    std::memcpy(&request, message, sizeof request);
    size_t data_count = static_cast<size_t>(n) - sizeof request;
    double took = handle_call(f, c, request, message + sizeof request, data_count);
    if (took <= 0) {
        send_answer(c);
    } else {
        c.answer_due = true;
        // The due time only delays the answer; the call itself has already taken effect.
        c.due_ms = sim_now_ms() + took;
    }
    return true;
}

// The listening socket is non-blocking, so the loop takes every waiting connection and ends when
// accept4 has none left.
void accept_clients(i2c_front& f) {
    for (;;) {
        int fd = accept4(f.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        client c;
        c.id = f.next_client++;
        c.fd = fd;
        f.clients.push_back(std::move(c));
        transcript_event(f.ctx->log, "connect");
    }
}

// New clients are accepted first so that their first call can be handled in the same pass. For
// each client a due answer goes out before the next call is read, which lets that call be taken at
// once. Dropped entries are erased only after the loop, as erasing inside it would invalidate the
// iteration.
void run_clients(i2c_front& f) {
    accept_clients(f);
    double now = sim_now_ms();
    for (client& c : f.clients) {
        if (c.fd < 0) continue;
        if (c.answer_due && now >= c.due_ms) send_answer(c);
        if (!serve_client(f, c)) drop_client(f, c);
    }
    f.clients.erase(std::remove_if(f.clients.begin(), f.clients.end(), [](const client& c) { return c.fd < 0; }),
                    f.clients.end());
}

void* i2c_create() { return new i2c_front; }

// Can run twice, from i2c_close and then i2c_destroy, so everything closed is marked as such. The
// socket name is removed only if this front got as far as creating a socket; otherwise a failed
// open could remove the one another simulator serves. The lock goes last, so no other simulator
// can bind the name before the unlink.
void release(i2c_front& f) {
    for (client& c : f.clients)
        if (c.fd >= 0) close(c.fd);
    f.clients.clear();
    if (f.listen_fd >= 0) {
        close(f.listen_fd);
        f.listen_fd = -1;
        (void)unlinkat(f.dir.fd, va_default_socket_name, 0);
    }
    if (f.lock_fd >= 0) close(f.lock_fd);
    f.lock_fd = -1;
}

void i2c_destroy(void* state) {
    i2c_front* f = static_cast<i2c_front*>(state);
    release(*f);
    delete f;
}

int fail_with(std::string& error, const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return 2;
}

// The steps build on each other: the directory, then the lock, then the removal of an old socket,
// then bind. On failure the descriptors opened so far stay in the state, where release finds them.
int i2c_open(void* state, sim_context& ctx, const front_options& options, std::string& ready, std::string& error) {
    i2c_front& f = *static_cast<i2c_front*>(state);
    f.ctx = &ctx;
    for (const i2c_adapter_config& a : ctx.config.i2c.adapters) f.adapters.push_back(adapter_state{a});
    for (uint8_t address : ctx.config.i2c.slaves) {
        slave_state s;
        s.address = address;
        f.slaves.push_back(s);
    }
    if (port_directory_open(options.port_directory, f.dir, error) != 0) return 2;
    f.socket_path = f.dir.path + "/" + va_default_socket_name;
    sockaddr_un address{};
    // The terminating zero must fit as well, so a path exactly as long as sun_path is refused.
    if (f.socket_path.size() >= sizeof address.sun_path) {
        error = "socket path " + f.socket_path + " is too long";
        return 2;
    }
    // The lock says a simulator serves the socket; a socket left by one that
    // was killed is replaced, anything else that has the name is refused.
    std::string lock_name = std::string(".") + va_default_socket_name + ".lock";
    // The file stays on disk after exit; only the lock on it counts, and the system drops that
    // when the process dies. O_NOFOLLOW refuses a symbolic link under this name.
    f.lock_fd = openat(f.dir.fd, lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f.lock_fd < 0) return fail_with(error, "port directory " + f.dir.path + ": cannot create " + lock_name);
    if (flock(f.lock_fd, LOCK_EX | LOCK_NB) != 0) {
        error = f.socket_path + " is served by another simulator";
        return 2;
    }
    struct stat info{};
    // A symbolic link is examined itself, not its target, so a link to a socket is refused too.
    if (fstatat(f.dir.fd, va_default_socket_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            error = f.socket_path + " exists and is not a socket";
            return 2;
        }
        // bind fails while the name exists. Holding the lock means that no running simulator is
        // using this socket.
        if (unlinkat(f.dir.fd, va_default_socket_name, 0) != 0) return fail_with(error, "cannot remove " + f.socket_path);
    }
    // SOCK_SEQPACKET keeps message boundaries, so one recv yields one call and one send carries
    // one answer.
    f.listen_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (f.listen_fd < 0) return fail_with(error, "socket");
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, f.socket_path.c_str(), f.socket_path.size() + 1);
    if (bind(f.listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail_with(error, "bind " + f.socket_path);
    if (listen(f.listen_fd, 16) != 0) return fail_with(error, "listen " + f.socket_path);
    ready = f.socket_path + " " + adapter_library_folder();
    return 0;
}

void i2c_prepare(void* state, sim_context&, std::vector<pollfd>& fds, double& wake_ms) {
    i2c_front& f = *static_cast<i2c_front*>(state);
    fds.push_back({f.listen_fd, POLLIN, 0});
    for (const client& c : f.clients) {
        // No input is awaited while an answer is due: serve_client would leave a waiting message
        // unread and poll would return at once each time. Hang-ups are reported even with no
        // events set.
        fds.push_back({c.fd, static_cast<short>(c.answer_due ? 0 : POLLIN), 0});
        // wake_ms is a point in time, negative for none, and can only move earlier: 500 with an
        // answer due at 420 becomes 420.
        if (c.answer_due && (wake_ms < 0 || c.due_ms < wake_ms)) wake_ms = c.due_ms;
    }
}

void i2c_drain(void* state, sim_context&) { run_clients(*static_cast<i2c_front*>(state)); }

void i2c_service(void* state, sim_context& ctx, const pollfd* fds, size_t count) {
    i2c_front& f = *static_cast<i2c_front*>(state);
    // A program that went away while its answer waits for its bus time: its
    // descriptor would report the hang-up on every wait until then.
    for (size_t i = 0; i < count; ++i) {
        // Entries are matched by descriptor, since the list also holds the listening socket. A
        // client with no answer due is left to serve_client, which meets the hang-up when it
        // reads.
        if ((fds[i].revents & (POLLHUP | POLLERR)) == 0) continue;
        for (client& c : f.clients)
            if (c.fd == fds[i].fd && c.answer_due) drop_client(f, c);
    }
    i2c_drain(state, ctx);
}

// Frees the descriptors but keeps the object, which i2c_destroy deletes.
void i2c_close(void* state, sim_context&) { release(*static_cast<i2c_front*>(state)); }

}  // namespace

const front_ops i2c_front_ops{
    .name = "i2c",
    .create = i2c_create,
    .destroy = i2c_destroy,
    .open = i2c_open,
    .prepare = i2c_prepare,
    .service = i2c_service,
    .drain = i2c_drain,
    .close = i2c_close,
};

}  // namespace kestrum_sim
