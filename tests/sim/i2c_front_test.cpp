// The I2C front through the virtual adapter library, loaded in-process by
// its path: adapter listing and ownership, slaves answering 0xFF until a
// reply is ready, bus time at the bit rate, and a program that goes away in
// the middle of a transfer.
#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_fixture.h"
#include "virtual_adapter_wire.h"

namespace {

using namespace kestrum_sim;

// The library's entry points, resolved by name.
struct adapter_library {
    // The pointers start as null and stay so when loading fails, which is what ok() relies on.
    void* handle = nullptr;
    uint32_t (*version)() = nullptr;
    int (*find)(int, uint16_t*, int, uint32_t*) = nullptr;
    int (*open)(int) = nullptr;
    int (*close)(int) = nullptr;
    int (*bitrate)(int, int) = nullptr;
    int (*write)(int, uint16_t, int, uint16_t, const uint8_t*) = nullptr;
    int (*read)(int, uint16_t, int, uint16_t, uint8_t*, uint16_t*) = nullptr;

    explicit adapter_library(const std::string& socket) {
        // The socket's path reaches the library through the environment, so it is set before the
        // library is loaded and any of its code runs.
        setenv(va_socket_variable, socket.c_str(), 1);
        // RTLD_NOW resolves the library's own references at once, so a missing symbol fails here
        // and not at a later call. RTLD_LOCAL keeps its names out of later symbol lookups.
        handle = dlopen((std::string(KESTRUM_I2C_ADAPTER_DIR) + "/aardvark.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        version = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "aa_c_version"));
        find = reinterpret_cast<int (*)(int, uint16_t*, int, uint32_t*)>(dlsym(handle, "c_aa_find_devices_ext"));
        open = reinterpret_cast<int (*)(int)>(dlsym(handle, "c_aa_open"));
        close = reinterpret_cast<int (*)(int)>(dlsym(handle, "c_aa_close"));
        bitrate = reinterpret_cast<int (*)(int, int)>(dlsym(handle, "c_aa_i2c_bitrate"));
        write = reinterpret_cast<int (*)(int, uint16_t, int, uint16_t, const uint8_t*)>(dlsym(handle, "c_aa_i2c_write"));
        read = reinterpret_cast<int (*)(int, uint16_t, int, uint16_t, uint8_t*, uint16_t*)>(
            dlsym(handle, "c_aa_i2c_read_ext"));
    }
    ~adapter_library() {
        // The function pointers lead nowhere after this, so no call may outlive the object.
        if (handle != nullptr) dlclose(handle);
    }
    // The handle needs no test of its own: without it every pointer is still null. A name that
    // dlsym could not find also ends up here as null.
    bool ok() const { return version && find && open && close && bitrate && write && read; }
};

// A get of the identity leaf, 8 bytes, to the default destination.
const std::vector<uint8_t> IDENTITY_GET = {0x7E, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x01, 0xC1, 0x00, 0xFF, 0xFF, 0x00,
                                           0x00, 0x00, 0x00, 0x0C, 0x00, 0x01, 0x03, 0x00, 0x00, 0x08, 0x00, 0x00};

// Uses the steady clock, so a change of the system time cannot disturb the limits.
double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(I2cFront, AdaptersAreListedAndHeldByOneProgram) {
    sim_fixture sim(R"({"i2c": {"adapters": [{"port": 0, "unique_id": 11}, {"port": 5, "unique_id": 12, "in_use": true}]}})",
                    i2c_sim_options());
    ASSERT_TRUE(sim.ok) << sim.error;
    adapter_library aa(sim.i2c_socket);
    ASSERT_TRUE(aa.ok()) << dlerror();
    EXPECT_EQ(aa.version(), 0x050A050Au);
    uint16_t devices[4] = {};
    uint32_t ids[4] = {};
    ASSERT_EQ(aa.find(4, devices, 4, ids), 2);
    EXPECT_EQ(devices[0], 0x0000);
    // The top bit marks an adapter in use and the low bits give its port: 0x8000 | 5 = 0x8005.
    EXPECT_EQ(devices[1], 0x8005);
    EXPECT_EQ(ids[0], 11u);
    EXPECT_EQ(ids[1], 12u);
    EXPECT_EQ(aa.find(1, devices, 0, nullptr), 2);  // the count, whatever room was given

    int handle = aa.open(0);
    // The first open yields handle 1. The last test counts on the same number when it writes its
    // requests by hand.
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(aa.open(0), va_status_unable_to_open);  // already held
    EXPECT_EQ(aa.open(5), va_status_unable_to_open);  // another program's
    EXPECT_EQ(aa.open(7), va_status_unable_to_open);  // no such adapter
    // An adapter held through this very library is listed as in use too, and closing it clears the
    // mark again.
    ASSERT_EQ(aa.find(4, devices, 4, ids), 2);
    EXPECT_EQ(devices[0], 0x8000);
    EXPECT_EQ(aa.bitrate(handle, 900), 900);
    // Handle 2 was not given out, so the call is refused although an adapter is open.
    EXPECT_EQ(aa.bitrate(2, 900), va_status_bad_handle);
    EXPECT_EQ(aa.close(handle), 1);
    EXPECT_EQ(aa.close(handle), va_status_bad_handle);
    ASSERT_EQ(aa.find(4, devices, 4, ids), 2);
    EXPECT_EQ(devices[0], 0x0000);
}

TEST(I2cFront, ASlaveAnswersIdleBytesUntilItsReplyIsReady) {
    sim_fixture sim(R"({"faults": [{"kind": "delay", "ms": 200}]})", i2c_sim_options());
    ASSERT_TRUE(sim.ok) << sim.error;
    adapter_library aa(sim.i2c_socket);
    ASSERT_TRUE(aa.ok());
    int handle = aa.open(0);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(aa.bitrate(handle, 400), 400);
    uint8_t bytes[64];
    uint16_t got = 0;
    // An address that nobody acknowledges gives 0 bytes written, not an error status; the read
    // that follows does report a nack.
    EXPECT_EQ(aa.write(handle, 0x29, 0, IDENTITY_GET.size(), IDENTITY_GET.data()), 0);  // nobody at 0x29
    EXPECT_EQ(aa.read(handle, 0x29, 0, 16, bytes, &got), va_status_nack);
    ASSERT_EQ(aa.write(handle, 0x28, 0, IDENTITY_GET.size(), IDENTITY_GET.data()), static_cast<int>(IDENTITY_GET.size()));

    // The clock starts after the write has returned, when the 200 ms delay may already be running.
    // The lower limit below is therefore 190 ms.
    auto start = std::chrono::steady_clock::now();
    size_t idle_reads = 0;
    for (;;) {
        ASSERT_EQ(aa.read(handle, 0x28, 0, 16, bytes, &got), 0);
        ASSERT_EQ(got, 16);
        // A frame begins with 0x7E, so the first byte alone tells a reply from idle bytes. An idle
        // read must be 0xFF throughout: a reply may not begin in the middle of one.
        if (bytes[0] != 0xFF) break;
        for (int i = 0; i < 16; ++i) ASSERT_EQ(bytes[i], 0xFF);
        ++idle_reads;
        // Ends the polling if no reply ever comes.
        ASSERT_LT(ms_since(start), 5000.0);
    }
    EXPECT_GE(ms_since(start), 190.0);
    // Sixteen bytes of 9 bits take about 0.36 ms at 400 kHz, so far more than ten reads fit into
    // the delay.
    EXPECT_GT(idle_reads, 10u);
    EXPECT_EQ(bytes[0], 0x7E);
    // The length is the upper 12 bits of bytes 10 and 11: 0x0241 >> 4 = 36.
    uint16_t length = static_cast<uint16_t>(((bytes[10] << 8) | bytes[11]) >> 4);
    ASSERT_EQ(length, 36);
    // The rest of the frame, then 0xFF past its end, then idle again.
    ASSERT_EQ(aa.read(handle, 0x28, 0, 24, bytes, &got), 0);
    ASSERT_EQ(got, 24);
    // 16 bytes were read before, so offset 12 here is byte 28 of the frame, where the 8 bytes of
    // identity begin. They end at byte 36, and the last 4 of the 24 lie past the frame.
    EXPECT_EQ(std::vector<uint8_t>(bytes + 12, bytes + 20),
              (std::vector<uint8_t>{0xC0, 0x11, 0x51, 0x06, 0x00, 0x00, 0x00, 0x06}));
    EXPECT_EQ(std::vector<uint8_t>(bytes + 20, bytes + 24), std::vector<uint8_t>(4, 0xFF));
    // The reply is handed out once; having been read to its end, it does not come again.
    ASSERT_EQ(aa.read(handle, 0x28, 0, 16, bytes, &got), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(16, 0xFF));
}

TEST(I2cFront, TransfersTakeTheirBusTime) {
    sim_fixture sim("{}", i2c_sim_options());
    ASSERT_TRUE(sim.ok) << sim.error;
    adapter_library aa(sim.i2c_socket);
    ASSERT_TRUE(aa.ok());
    int handle = aa.open(0);
    ASSERT_GT(handle, 0);
    static uint8_t bytes[5000];
    uint16_t got = 0;
    struct row {
        int khz;
        double low_ms, high_ms;
    };
    // 5000 bytes of 9 bits: 450 ms at 100 kHz, 50 ms at 900 kHz.
    for (const row r : {row{100, 440.0, 2000.0}, row{900, 45.0, 400.0}}) {
        ASSERT_EQ(aa.bitrate(handle, r.khz), r.khz);
        auto start = std::chrono::steady_clock::now();
        // No request was written, so the slave has nothing but idle bytes to give and the time
        // measured is that of the bus.
        ASSERT_EQ(aa.read(handle, 0x28, 0, sizeof bytes, bytes, &got), 0);
        double took = ms_since(start);
        EXPECT_EQ(got, sizeof bytes);
        // The lower limits sit just under the computed times, and the upper ones leave room for a
        // busy machine. The 400 ms allowed at 900 kHz is still below the 440 ms demanded at 100
        // kHz, so a rate that had no effect would fail.
        EXPECT_GE(took, r.low_ms) << r.khz;
        EXPECT_LT(took, r.high_ms) << r.khz;
    }
}

// A raw connection, as the library makes it.
int connect_to(const std::string& path) {
    // SOCK_SEQPACKET keeps message boundaries, so one send is one request and one recv is one
    // reply.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left out of the copy, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// MSG_NOSIGNAL turns a closed peer into a failed send; otherwise SIGPIPE would end the test
// program.
bool send_request(int fd, va_request request) { return send(fd, &request, sizeof request, MSG_NOSIGNAL) == sizeof request; }

TEST(I2cFront, AProgramThatGoesAwayMidTransferFreesItsAdapter) {
    // Every read fails after 10 s: a program killed during one must not hold
    // the adapter that long.
    sim_fixture sim(R"({"i2c": {"read_status": -9, "read_status_ms": 10000}})", i2c_sim_options());
    ASSERT_TRUE(sim.ok) << sim.error;
    // Speaking to the socket directly lets the test send a read and leave without waiting for its
    // answer, as a killed program would.
    int fd = connect_to(sim.i2c_socket);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_request(fd, {va_op_open, 0, 0, 0, 0}));
    uint8_t reply[64];
    // Waiting for the reply to the open makes sure the adapter is held before the read starts.
    ASSERT_EQ(recv(fd, reply, sizeof reply, 0), static_cast<ssize_t>(sizeof(va_reply)));
    ASSERT_TRUE(send_request(fd, {va_op_read, 1, 0x28, 0, 16}));
    // Gives the simulator time to take up the read, so that the close falls in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fd);

    adapter_library aa(sim.i2c_socket);
    ASSERT_TRUE(aa.ok());
    auto start = std::chrono::steady_clock::now();
    // Starts out as "in use", so the loop asks at least once and a listing that fails cannot pass
    // for a freed adapter.
    uint16_t devices[1] = {0x8000};
    while (ms_since(start) < 3000 && aa.find(1, devices, 0, nullptr) == 1 && devices[0] != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(devices[0], 0x0000);
    // Far below the 10 s of the pending read, so the adapter was freed by the closed connection
    // and not by the end of the transfer.
    EXPECT_LT(ms_since(start), 3000.0);
}

}  // namespace
