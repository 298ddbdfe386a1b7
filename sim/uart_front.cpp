// The UART front: a pseudo-terminal whose slave the host opens as a serial
// port (through the port directory link), with RIF framing on the master.
//
// The simulator keeps its own descriptor of the slave open, so the master
// never sees a hang-up between host runs. Opens and closes of the slave
// (inotify) make it look which processes hold the slave now; when no host
// holds it any more, it clears the exclusive mode the host may have set
// (which would otherwise outlive the host and refuse the next open) and drops
// unread bytes and replies still due, as a closed port would lose them. Only
// a close needs the look; an open with no close after it is a host there.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "line_pacing.h"
#include "log_stream.h"
#include "log_traffic.h"
#include "port_directory.h"
#include "rif_wire.h"
#include "sim_clock.h"
#include "sim_server.h"
#include "terminal_holders.h"
#include "tx_queue.h"

namespace kestrum_sim {

namespace {

struct uart_front {
    sim_context* ctx = nullptr;
    int master = -1;
    int slave = -1;
    int watch = -1;          // inotify descriptor, -1 when opens cannot be tracked
    std::string slave_path;
    port_directory dir;
    port_link link;
    bool host_here = false;  // a host holds the slave open
    rif_decoder decoder;
    const char* pending_note = nullptr;  // note for the transcript line of the message just read
    tx_queue tx;
    bool want_writable = false;
    log_source logs;
    double rx_line_free_ms = 0;  // pacing: the host's bytes read so far are on the line until then
    double rx_start_ms = 0;      // when the first of the bytes being parsed started on the line
    log_stream stream;  // the steady stream of logs.rate
};

bool host_present(const uart_front& u) { return u.watch < 0 || u.host_here; }

void queue_log_payload(uart_front& u, const std::vector<uint8_t>& payload, double due_ms) {
    tx_message m;
    m.due_ms = due_ms;
    m.chunk = u.ctx->config.uart.chunk;
    m.gap_ms = u.ctx->config.uart.chunk_gap_ms;
    rif_append_message(rif_kind_log, payload.data(), payload.size(), m.wire);
    m.record.kind = "log";
    m.record.bytes = payload;
    tx_push(u.tx, std::move(m));
}

void queue_logs(uart_front& u, uint32_t count, double due_ms) {
    const log_config& config = u.ctx->config.logs;
    for (uint32_t i = 0; i < count && !config.messages.empty(); ++i) {
        queue_log_payload(u, log_next(config, u.logs), due_ms);
    }
}

// The RIF message of a reply, with the wire-level faults of the plan.
std::vector<uint8_t> reply_wire(const reply_plan& plan) {
    std::vector<uint8_t> payload = plan.frame;
    if (plan.oversize > payload.size()) payload.resize(plan.oversize, 0x55);
    std::vector<uint8_t> wire;
    rif_append_message(rif_kind_response, payload.data(), payload.size(), wire);
    if (plan.unknown_escape) {
        // Walk the escaped payload to the wire position of payload byte escape_offset.
        size_t position = 2;
        for (size_t i = 0; i < payload.size() && i < plan.escape_offset; ++i)
            position += payload[i] == rif_esc ? 2 : 1;
        const uint8_t pair[2] = {rif_esc, plan.escape_byte};
        wire.insert(wire.begin() + static_cast<std::ptrdiff_t>(position), pair, pair + 2);
    }
    return wire;
}

void queue_reply(uart_front& u, const reply_plan& plan, double now_ms) {
    const uart_config& cfg = u.ctx->config.uart;
    queue_logs(u, u.ctx->config.logs.before_reply, now_ms);
    if (plan.send) {
        double due = now_ms + plan.delay_ms;
        if (!plan.garbage_before.empty()) {
            tx_message g;
            g.due_ms = due;
            g.wire = plan.garbage_before;
            g.record.kind = "garbage";
            g.record.bytes = plan.garbage_before;
            g.record.note = plan.fault;
            tx_push(u.tx, std::move(g));
        }
        tx_message m;
        m.due_ms = due;
        m.wire = reply_wire(plan);
        m.chunk = cfg.chunk;
        m.gap_ms = cfg.chunk_gap_ms;
        m.record.kind = "response";
        m.record.bytes = plan.frame;
        m.record.note = plan.fault;
        tx_push(u.tx, std::move(m));
        queue_logs(u, u.ctx->config.logs.after_reply, due);
        if (plan.extra) {
            tx_message e;
            e.due_ms = due + plan.extra_ms;
            e.chunk = cfg.chunk;
            e.gap_ms = cfg.chunk_gap_ms;
            rif_append_message(rif_kind_response, plan.extra_frame.data(), plan.extra_frame.size(), e.wire);
            e.record.kind = "response";
            e.record.bytes = plan.extra_frame;
            e.record.note = "unsolicited";
            tx_push(u.tx, std::move(e));
        }
    }
}

void on_message(void* context, uint8_t kind, const uint8_t* payload, size_t count) {
    uart_front& u = *static_cast<uart_front*>(context);
    if (kind != rif_kind_response) {
        u.pending_note = "log kind from the host: ignored";
        return;
    }
    reply_plan plan;
    if (sim_handle_request(*u.ctx, payload, count, plan) != 0) {
        u.pending_note = "no chip replies";
        return;
    }
    u.pending_note = nullptr;
    // The chip answers once the end mark has crossed the line; the three zero
    // bytes the host sends after a request cross while the reply does.
    double end_mark_ms = u.rx_start_ms + line_time_ms(u.decoder.fed, u.tx.baud);
    queue_reply(u, plan, std::max(sim_now_ms(), end_mark_ms));
}

// The line settings the host gave the terminal, as transcript members:
// "baud":115200,"line":"8N1".
std::string line_settings(const uart_front& u) {
    termios tio{};
    if (tcgetattr(u.slave, &tio) != 0) return "\"baud\":0,\"line\":\"?\"";
    struct speed_entry {
        speed_t code;
        unsigned baud;
    };
    static constexpr speed_entry speeds[] = {
        {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},       {B19200, 19200},
        {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800},
        {B500000, 500000}, {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B2000000, 2000000},
    };
    unsigned baud = 0;
    speed_t code = cfgetospeed(&tio);
    for (const speed_entry& s : speeds)
        if (s.code == code) baud = s.baud;
    int bits = 8;
    switch (tio.c_cflag & CSIZE) {
    case CS5: bits = 5; break;
    case CS6: bits = 6; break;
    case CS7: bits = 7; break;
    default: break;
    }
    char parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    char text[64];
    std::snprintf(text, sizeof text, "\"baud\":%u,\"line\":\"%d%c%d\"", baud, bits, parity,
                  (tio.c_cflag & CSTOPB) ? 2 : 1);
    return text;
}

void on_wire(void* context, uint8_t kind, const uint8_t* payload, size_t count, const uint8_t* raw, size_t raw_count) {
    uart_front& u = *static_cast<uart_front*>(context);
    std::string settings = line_settings(u);
    transcript_frame(u.ctx->log, "in", kind == rif_kind_response ? "request" : "log", payload, count, raw, raw_count,
                     u.pending_note, settings.c_str());
    u.pending_note = nullptr;
}

void on_stray(void* context, const uint8_t* raw, size_t raw_count, const char* why) {
    uart_front& u = *static_cast<uart_front*>(context);
    transcript_frame(u.ctx->log, "in", "stray", raw, raw_count, raw, raw_count, why);
}

rif_sink sink_of(uart_front& u) { return {&u, on_message, on_wire, on_stray}; }

// Reads what the host sent, at most `capacity` bytes.
size_t take_host_bytes(uart_front& u, uint8_t* buffer, size_t capacity) {
    size_t count = 0;
    while (count < capacity) {
        ssize_t n = read(u.master, buffer + count, capacity - count);
        if (n > 0) {
            count += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return count;
}

void host_opened(uart_front& u) {
    u.host_here = true;
    (void)tcflush(u.slave, TCIFLUSH);
    transcript_event(u.ctx->log, "open");
    const log_config& logs = u.ctx->config.logs;
    if (logs.interval_ms > 0) u.logs.next_periodic_ms = sim_now_ms() + logs.interval_ms;
    log_stream_start(u.stream, logs, sim_now_ms());
}

struct port_events {
    bool any = false;
    bool opened = false;
    bool last_opened = false;  // the last event read is an open: its descriptor is still open
};

port_events read_port_events(uart_front& u) {
    port_events events;
    if (u.watch < 0) return events;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(u.watch, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return events;
        }
        events.any = true;
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->mask & IN_OPEN) events.opened = true;
            events.last_opened = (e->mask & IN_OPEN) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// Whether a host holds the terminal now, after `events`. An open that no
// close followed is a descriptor still open (its close would be queued after
// it), so the answer needs no look through /proc; after a close only that
// look tells whether other descriptors remain. The open of a new host is thus
// answered at once: the look costs hundreds of system calls on a busy host.
bool held_after(const uart_front& u, const port_events& events) {
    return events.last_opened || terminal_held_elsewhere(u.slave_path);
}

// Clears the exclusive mode the last host left, unless a new host has opened
// the terminal meanwhile: then its exclusive mode, if set, is put back.
// Returns whether a new host is there.
//
// A new host can set exclusive mode only once its open has returned, and the
// open is queued on the watch before it returns. So an open read off the
// watch right after the clear is the only sign that the mode cleared may have
// been the new host's: it is put back at once, before the slow look through
// /proc, so that no third process slips in while the new host holds the port.
bool clear_exclusive_mode(uart_front& u) {
    int was_set = 0;
    (void)ioctl(u.slave, TIOCGEXCL, &was_set);
    for (int attempt = 0; attempt < 8; ++attempt) {
        (void)ioctl(u.slave, TIOCNXCL);
        port_events late = read_port_events(u);
        if (!late.any) return false;
        if (late.opened && was_set) (void)ioctl(u.slave, TIOCEXCL);
        if (held_after(u, late)) {
            if (!late.opened && was_set) (void)ioctl(u.slave, TIOCEXCL);
            return true;
        }
        // Whoever opened has gone again: clear once more and look again.
    }
    return terminal_held_elsewhere(u.slave_path);
}

void host_closed(uart_front& u) {
    u.host_here = false;
    log_stream_stop(u.stream);
    rif_decoder_reset(u.decoder, sink_of(u));
    for (tx_message& m : u.tx.messages) {
        if (m.record.kind != nullptr && !m.recorded)
            transcript_frame(u.ctx->log, "out", m.record.kind, m.record.bytes.data(), m.record.bytes.size(),
                             m.wire.data(), m.wire.size(), "dropped: port closed");
    }
    tx_clear(u.tx);
    (void)tcflush(u.slave, TCIFLUSH);
    transcript_event(u.ctx->log, "close");
    if (clear_exclusive_mode(u)) host_opened(u);
}

// Takes in what the host sent and what happened to the port. The bytes are
// read before the events, so every open that preceded them is seen; events
// only prompt a look at who holds the terminal now (events of several opens
// may merge into one, and they are read some time after they happened).
void serve_host(uart_front& u) {
    static uint8_t bytes[65536];
    size_t count = take_host_bytes(u, bytes, sizeof bytes);
    port_events events = read_port_events(u);
    bool here = u.host_here;
    if (events.any) {
        here = held_after(u, events);
        if (!u.host_here && (here || events.opened)) host_opened(u);
    }
    if (count > 0) {
        // At a scenario baud rate a request is there only once its end mark
        // would have crossed the line.
        u.rx_start_ms = rx_line_start(u.rx_line_free_ms, sim_now_ms(), count, u.tx.baud);
        rif_decoder_feed(u.decoder, bytes, count, sink_of(u));
    }
    if (u.host_here && !here) host_closed(u);
}

void run_periodic_logs(uart_front& u) {
    const log_config& logs = u.ctx->config.logs;
    if (logs.interval_ms == 0 || u.logs.next_periodic_ms < 0) return;
    double now = sim_now_ms();
    if (!host_present(u)) return;
    while (u.logs.next_periodic_ms <= now) {
        queue_logs(u, logs.burst, now);
        u.logs.next_periodic_ms += logs.interval_ms;
    }
}

void run_log_stream(uart_front& u) {
    if (!host_present(u)) return;
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<double> due;
    log_stream_take(u.ctx->config.logs, u.stream, sim_now_ms(), payloads, due);
    for (size_t i = 0; i < payloads.size(); ++i) queue_log_payload(u, payloads[i], due[i]);
}

void write_due(uart_front& u) { (void)tx_run(u.tx, u.master, host_present(u), u.ctx->log, sim_now_ms(), u.want_writable); }

void* uart_create() { return new uart_front; }

void release(uart_front& u) {
    port_link_release(u.dir, u.link);
    if (u.watch >= 0) close(u.watch);
    if (u.slave >= 0) close(u.slave);
    if (u.master >= 0) close(u.master);
    u.watch = u.slave = u.master = -1;
}

void uart_destroy(void* state) {
    uart_front* u = static_cast<uart_front*>(state);
    release(*u);
    delete u;
}

int fail_with(std::string& error, const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return 2;
}

int uart_open(void* state, sim_context& ctx, const front_options& options, std::string& ready, std::string& error) {
    uart_front& u = *static_cast<uart_front*>(state);
    u.ctx = &ctx;
    u.tx.baud = ctx.config.uart.baud;
    u.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (u.master < 0) return fail_with(error, "posix_openpt");
    if (grantpt(u.master) != 0) return fail_with(error, "grantpt");
    if (unlockpt(u.master) != 0) return fail_with(error, "unlockpt");
    char name[256];
    if (ptsname_r(u.master, name, sizeof name) != 0) return fail_with(error, "ptsname");
    u.slave_path = name;
    u.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (u.slave < 0) return fail_with(error, std::string("open ") + name);
    termios tio{};
    if (tcgetattr(u.slave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        (void)tcsetattr(u.slave, TCSANOW, &tio);
    }
    u.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (u.watch >= 0 && inotify_add_watch(u.watch, name, IN_OPEN | IN_CLOSE) < 0) {
        close(u.watch);
        u.watch = -1;
    }
    if (port_directory_open(options.port_directory, u.dir, error) != 0) return 2;
    uint32_t wanted = options.port != 0 ? options.port : ctx.config.uart.port;
    if (port_link_claim(u.dir, u.slave_path, wanted, u.link, error) != 0) return 2;
    if (u.watch < 0 && ctx.config.logs.interval_ms > 0) u.logs.next_periodic_ms = sim_now_ms() + ctx.config.logs.interval_ms;
    if (u.watch < 0) log_stream_start(u.stream, ctx.config.logs, sim_now_ms());
    char word[16];
    std::snprintf(word, sizeof word, "u%u ", static_cast<unsigned>(u.link.port));
    ready = word;
    ready += u.slave_path;
    return 0;
}

void uart_prepare(void* state, sim_context&, std::vector<pollfd>& fds, double& wake_ms) {
    uart_front& u = *static_cast<uart_front*>(state);
    fds.push_back({u.master, static_cast<short>(POLLIN | (u.want_writable ? POLLOUT : 0)), 0});
    if (u.watch >= 0) fds.push_back({u.watch, POLLIN, 0});
    auto lower = [&](double t) {
        if (t >= 0 && (wake_ms < 0 || t < wake_ms)) wake_ms = t;
    };
    if (!u.want_writable) {
        double next = -1;
        for (const tx_message& m : u.tx.messages) {
            double t = tx_ready_ms(u.tx, m);
            if (next < 0 || t < next) next = t;
            if (u.tx.started) break;
        }
        lower(next);
    }
    if (host_present(u) && u.ctx->config.logs.interval_ms > 0) lower(u.logs.next_periodic_ms);
    if (host_present(u)) lower(log_stream_next_ms(u.ctx->config.logs, u.stream));
}

void uart_drain(void* state, sim_context&) {
    uart_front& u = *static_cast<uart_front*>(state);
    serve_host(u);
    run_periodic_logs(u);
    run_log_stream(u);
    write_due(u);
}

void uart_service(void* state, sim_context& ctx, const pollfd*, size_t) { uart_drain(state, ctx); }

void uart_close(void* state, sim_context&) { release(*static_cast<uart_front*>(state)); }

}  // namespace

const front_ops uart_front_ops{
    .name = "uart",
    .create = uart_create,
    .destroy = uart_destroy,
    .open = uart_open,
    .prepare = uart_prepare,
    .service = uart_service,
    .drain = uart_drain,
    .close = uart_close,
};

}  // namespace kestrum_sim
