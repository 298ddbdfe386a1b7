// The virtual adapter library: a stand-in for the USB-to-I2C adapter's vendor
// library with the same exported C symbols, built as aardvark.so in a folder
// of its own. Every call is forwarded to kestrum-sim --i2c over a Unix socket
// (KESTRUM_SIM_I2C_SOCKET, else aardvark.sock in the port directory); the
// simulator plays the adapters and the slaves behind them. Without a
// reachable simulator the adapter driver counts as not loaded, and the text of
// that status names the socket tried and the reason.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../virtual_adapter_wire.h"

namespace {

using namespace kestrum_sim;

int g_socket = -1;
char g_path[sizeof(sockaddr_un::sun_path)];  // the socket connected to, or last tried

// The text of va_status_no_driver: which socket was tried and why it failed,
// so that a host printing the status text names them.
char g_unreachable[sizeof(sockaddr_un::sun_path) + 160] = "virtual adapter: simulator not reachable";

void note_unreachable(const char* path, const char* reason) {
    snprintf(g_unreachable, sizeof g_unreachable, "virtual adapter: simulator not reachable at '%s': %s", path,
             reason);
}

int connect_simulator() {
    if (g_socket >= 0) return g_socket;
    char (&path)[sizeof g_path] = g_path;
    const char* named = getenv(va_socket_variable);
    const bool given = named != nullptr && named[0] != '\0';
    int length = given ? snprintf(path, sizeof path, "%s", named)
                       : snprintf(path, sizeof path, "/tmp/kestrum-%u/%s", static_cast<unsigned>(getuid()),
                                  va_default_socket_name);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
        snprintf(g_unreachable, sizeof g_unreachable,
                 "virtual adapter: simulator not reachable: the socket path %s%s is longer than %zu bytes",
                 given ? "in " : "", given ? va_socket_variable : "", sizeof path - 1);
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        note_unreachable(path, strerror(errno));
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, static_cast<size_t>(length) + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        note_unreachable(path, strerror(errno));
        close(fd);
        return -1;
    }
    g_socket = fd;
    return fd;
}

// The simulator went away mid-call.
void disconnect() {
    if (g_socket >= 0) close(g_socket);
    g_socket = -1;
    note_unreachable(g_path, "the simulator closed the connection");
}

// One call: sends the request (and `data`), waits for the reply. Returns the
// reply's result with up to `capacity` data bytes in `out` and their count
// in `received`, or va_status_no_driver when the simulator cannot be reached.
int32_t call(va_op op, int32_t a, int32_t b, int32_t c, uint32_t count, const uint8_t* data, uint8_t* out,
             size_t capacity, size_t& received) {
    received = 0;
    int fd = connect_simulator();
    if (fd < 0) return va_status_no_driver;
    static uint8_t message[va_max_message];
    va_request request{op, a, b, c, count};
    size_t data_length = op == va_op_read ? 0 : count;
    if (data_length > va_max_message - sizeof request) return va_status_no_driver;
    memcpy(message, &request, sizeof request);
    if (data_length > 0) memcpy(message + sizeof request, data, data_length);
    ssize_t sent;
    do {
        sent = send(fd, message, sizeof request + data_length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof request + data_length)) {
        disconnect();
        return va_status_no_driver;
    }
    ssize_t got;
    do {
        got = recv(fd, message, sizeof message, 0);
    } while (got < 0 && errno == EINTR);
    va_reply reply{};
    if (got < static_cast<ssize_t>(sizeof reply)) {
        disconnect();
        return va_status_no_driver;
    }
    memcpy(&reply, message, sizeof reply);
    size_t carried = static_cast<size_t>(got) - sizeof reply;
    if (reply.count < carried) carried = reply.count;
    if (carried > capacity) carried = capacity;
    if (carried > 0) memcpy(out, message + sizeof reply, carried);
    received = carried;
    return reply.result;
}

int32_t simple_call(va_op op, int32_t a, int32_t b = 0) {
    size_t received = 0;
    return call(op, a, b, 0, 0, nullptr, nullptr, 0, received);
}

struct status_text {
    int status;
    const char* text;
};

constexpr status_text status_texts[] = {
    {va_status_unable_to_open, "virtual adapter: unable to open the adapter"},
    {va_status_bad_handle, "virtual adapter: invalid handle"},
    {va_status_nack, "virtual adapter: no slave acknowledged"},
};

}  // namespace

extern "C" {

uint32_t aa_c_version(void) {
    int32_t version = simple_call(va_op_version, 0);
    // Unreachable: the library still loads; its calls then report no driver.
    return version == va_status_no_driver ? va_default_version : static_cast<uint32_t>(version);
}

int c_aa_find_devices_ext(int num_devices, uint16_t* devices, int num_ids, uint32_t* unique_ids) {
    uint8_t data[65535];
    size_t received = 0;
    int wanted_devices = devices != nullptr && num_devices > 0 ? num_devices : 0;
    int wanted_ids = unique_ids != nullptr && num_ids > 0 ? num_ids : 0;
    int32_t found = call(va_op_find_devices, wanted_devices, wanted_ids, 0, 0, nullptr, data, sizeof data, received);
    if (found <= 0) return found;
    // The reply holds min(found, wanted) words, then min(found, wanted) ids.
    size_t words = static_cast<size_t>(found < wanted_devices ? found : wanted_devices);
    size_t ids = static_cast<size_t>(found < wanted_ids ? found : wanted_ids);
    if (received < words * sizeof(uint16_t) + ids * sizeof(uint32_t)) return va_status_no_driver;
    if (words > 0) memcpy(devices, data, words * sizeof(uint16_t));
    if (ids > 0) memcpy(unique_ids, data + words * sizeof(uint16_t), ids * sizeof(uint32_t));
    return found;
}

const char* c_aa_status_string(int status) {
    if (status == va_status_no_driver) return g_unreachable;
    for (const status_text& s : status_texts)
        if (s.status == status) return s.text;
    return nullptr;
}

int c_aa_open(int port_number) { return simple_call(va_op_open, port_number); }

int c_aa_close(int handle) { return simple_call(va_op_close, handle); }

int c_aa_configure(int handle, int config) { return simple_call(va_op_configure, handle, config); }

int c_aa_i2c_pullup(int handle, uint8_t mask) { return simple_call(va_op_pullup, handle, mask); }

int c_aa_target_power(int handle, uint8_t mask) { return simple_call(va_op_target_power, handle, mask); }

int c_aa_i2c_bitrate(int handle, int bitrate_khz) { return simple_call(va_op_bitrate, handle, bitrate_khz); }

int c_aa_i2c_bus_timeout(int handle, uint16_t timeout_ms) { return simple_call(va_op_bus_timeout, handle, timeout_ms); }

int c_aa_i2c_write(int handle, uint16_t slave_addr, int flags, uint16_t num_bytes, const uint8_t* data_out) {
    size_t received = 0;
    int32_t written =
        call(va_op_write, handle, slave_addr, flags, data_out != nullptr ? num_bytes : 0, data_out, nullptr, 0, received);
    if (written >= 0 && written != num_bytes) errno = EIO;
    return written;
}

int c_aa_i2c_read_ext(int handle, uint16_t slave_addr, int flags, uint16_t num_bytes, uint8_t* data_in,
                      uint16_t* num_read) {
    size_t received = 0;
    int32_t status = call(va_op_read, handle, slave_addr, flags, data_in != nullptr ? num_bytes : 0, nullptr, data_in,
                          data_in != nullptr ? num_bytes : 0, received);
    if (num_read != nullptr) *num_read = static_cast<uint16_t>(received);
    return status;
}

}  // extern "C"
