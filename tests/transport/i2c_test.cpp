// The I2C transport's own tables, in-process: the version rule of the adapter
// library and the I2C port table. No adapter is opened here (the handle stays
// -1), so the library is never loaded.
#include <gtest/gtest.h>

#include <string>

#include "commands/tool_ports.h"
#include "transport/capture_wait.h"
#include "transport/host_record.h"
#include "transport/i2c.h"
#include "transport/platform/adapter_library.h"
#include "support/transport_test_support.h"

namespace {

TEST(AdapterLibrary, VersionRule) {
    struct row {
        uint32_t version;
        bool accepted;
    };
    const row rows[] = {
        {0x050A050A, true},   // the library and binding versions this build names
        {0x050A0000, true},   // a library that needs no particular binding
        {0x0600050A, true},   // a newer library
        {0xFFFF0001, true},
        {0x0509050A, false},  // too old
        {0x00000000, false},
        {0x050A050B, false},  // needs a newer binding
        {0x0600FFFF, false},
    };
    for (const row& r : rows) EXPECT_EQ(adapter_version_compatible(r.version), r.accepted) << std::hex << r.version;
}

// Frees every entry the test claimed.
void release_all(std::initializer_list<uint32_t> devices) {
    for (uint32_t d : devices) (void)i2c_port_release(console_out{}, d);
}

// One port per slave address of the one open adapter, then no more.
TEST(I2cPortTable, EverySlaveAddressThenNoMore) {
    static_assert(I2C_PORT_TABLE_SIZE == 128);
    const std::string claims = capture_stdout([] {
        for (uint32_t address = 0; address < I2C_PORT_TABLE_SIZE; ++address) {
            EXPECT_EQ(i2c_port_claim(console_out{}, 0x1000u | address), 0) << address;
        }
    });
    EXPECT_EQ(claims, "");
    stdout_capture out;
    EXPECT_EQ(i2c_port_claim(console_out{}, 0x1180u), 2);
    EXPECT_EQ(out.text(), "No more slots available for a new I2C port\n");
    for (uint32_t address = 0; address < I2C_PORT_TABLE_SIZE; ++address) {
        EXPECT_TRUE(i2c_port_release(console_out{}, 0x1000u | address)) << address;
    }
    EXPECT_EQ(i2c_adapter_handle(), -1);
}

TEST(I2cPortTable, ADeviceIndexIsClaimedOnce) {
    stdout_capture out;
    EXPECT_EQ(i2c_port_claim(console_out{}, 0x80001028u), 0);
    EXPECT_EQ(i2c_port_claim(console_out{}, 0x80001028u), 2);
    EXPECT_EQ(i2c_port_claim(console_out{}, 0x00001028u), 0);  // bit 31 makes another index
    EXPECT_EQ(out.text(), "Cannot allocate I2C port because port devIdx 0x80001028 already allocated\n");
    release_all({0x80001028u, 0x00001028u});
}

TEST(I2cPortTable, ReleasingAMissingEntrySaysSo) {
    stdout_capture out;
    EXPECT_EQ(i2c_port_claim(console_out{}, 0x1028u), 0);
    EXPECT_TRUE(i2c_port_release(console_out{}, 0x1028u));
    EXPECT_FALSE(i2c_port_release(console_out{}, 0x1028u));
    EXPECT_FALSE(i2c_port_release(console_out{}, 0x1129u));
    EXPECT_EQ(out.text(),
              "Cannot release I2C port because port devIdx 0x00001028 not found\n"
              "Cannot release I2C port because port devIdx 0x00001129 not found\n");
    // A freed entry is free again: four claims fit.
    for (uint32_t d : {0x1028u, 0x1029u, 0x1078u, 0x102Fu}) EXPECT_EQ(i2c_port_claim(console_out{}, d), 0);
    release_all({0x1028u, 0x1029u, 0x1078u, 0x102Fu});
}

TEST(I2cTransport, DryRunAttachTouchesNoAdapterAndTheExchangeTimesOut) {
    reset_transport_state();
    set_transport_flags(false, true);
    stdout_capture out;
    ASSERT_EQ(init_transport("i28-2", 0), 0);
    port_object* slot = get_transport(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->is_open, 1);
    EXPECT_EQ(slot->bitrate, 400u);
    EXPECT_EQ(slot->port_number, 2u);
    EXPECT_EQ(slot->i2c_address, 0x28);
    EXPECT_EQ(i2c_adapter_handle(), -1);
    slot->timeout_ms = 100;
    uint8_t request[28] = {0x7E};
    uint8_t reply[TRANSPORT_REPLY_CAPACITY];
    uint64_t reply_length = 7;
    EXPECT_EQ(slot->ops->exchange(*slot, request, sizeof request, reply, sizeof reply, reply_length), 2);
    EXPECT_EQ(reply_length, 0u);
    // Nothing but replies arrives on I2C: the capture step has nothing to read.
    EXPECT_EQ(capture_receive(slot), 0);
    EXPECT_EQ(deinit_transport(), 0);
    EXPECT_EQ(out.text(), "Timeout reached while receiving I2C response (100 ms elapsed) \n");
    reset_transport_state();
}

}  // namespace
