/*
 * Checks the way from a port name to an open transport: the name is parsed into fields, the fields
 * are packed into a device index, and an open claims a table slot under that index. The index that
 * init_transport sets and deinit_transport clears decides which slot a lookup without bit 31
 * finds. The later tests apply a run's options, log file, flags and interrupt pin, to that current
 * transport. Flags, clock hooks and serial roots are global, so a test sets them before the open
 * that depends on them.
 */
#include "commands/tool_ports.h"
#include "transport/transport_table.h"

#include <functional>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/process_runner.h"
#include "transport/uart.h"
#include "support/transport_test_support.h"

namespace {

// The reset covers more than the slots: the test of the host clocks follows one that leaves a zero
// timestamp hook installed, and it can pass only if the hooks are put back in between.
class TransportTableTest : public testing::Test {
protected:
    void SetUp() override { reset_transport_state(); }
    void TearDown() override { reset_transport_state(); }
};

// One name with its expected parse. When status is 2 the remaining columns are placeholders that
// the loop doesn't compare.
struct port_name_case {
    const char* name;
    int status;
    uint32_t devIdx;
    uint32_t transport;
    uint32_t address;
    uint32_t adapter;
    const char* dest_mac_hex;  // null: none given
};

// The index holds the transport type in bits 12 to 15, the adapter in bits 8 to 11 and the address
// in the low byte. UART numbers are decimal and I2C addresses hexadecimal, so i28-1 gives 0x1000 +
// 0x100 + 0x28 = 0x1128. Only the index cuts the adapter to four bits: for i78-17 the field stays
// 17 while the index keeps 1. A MAC is taken only from a name of exactly 15 characters, which
// leaves room for a one-digit adapter.
constexpr port_name_case PORT_NAME_CASES[] = {
    {"u4", 0, 0x0004, TRANSPORT_UART, 4, 0, nullptr},
    {"u0", 0, 0x0000, TRANSPORT_UART, 0, 0, nullptr},
    {"u255", 0, 0x00FF, TRANSPORT_UART, 255, 0, nullptr},
    {"u12x", 0, 0x000C, TRANSPORT_UART, 12, 0, nullptr},  // digits up to the first non-digit
    {"u00000007", 0, 0x0007, TRANSPORT_UART, 7, 0, nullptr},
    {"i28", 0, 0x1028, TRANSPORT_I2C, 0x28, 0, nullptr},
    {"i28-1", 0, 0x1128, TRANSPORT_I2C, 0x28, 1, nullptr},
    {"i2f", 0, 0x102F, TRANSPORT_I2C, 0x2F, 0, nullptr},
    {"i8-1", 0, 0x1008, TRANSPORT_I2C, 0x08, 0, nullptr},  // hyphen is the third character
    {"i08-1", 0, 0x1108, TRANSPORT_I2C, 0x08, 1, nullptr},
    {"i78-15", 0, 0x1F78, TRANSPORT_I2C, 0x78, 15, nullptr},
    {"i78-17", 0, 0x1178, TRANSPORT_I2C, 0x78, 17, nullptr},  // adapter field keeps 4 bits
    {"e0", 0, 0x2000, TRANSPORT_ETHERNET, 0, 0, nullptr},
    {"e1", 0, 0x2100, TRANSPORT_ETHERNET, 0, 1, nullptr},
    {"e16", 0, 0x2000, TRANSPORT_ETHERNET, 0, 16, nullptr},
    {"e3-0212345678AB", 0, 0x2300, TRANSPORT_ETHERNET, 0, 3, "0212345678AB"},
    {"e3-02123456zzAB", 0, 0x2300, TRANSPORT_ETHERNET, 0, 3, "021234560000"},  // stops at the first bad pair
    {"e12-0212345678AB", 0, 0x2C00, TRANSPORT_ETHERNET, 0, 12, nullptr},      // 16 characters: no MAC
    {"u256", 2, 0, 0, 0, 0, nullptr},
    {"u123456789", 2, 0, 0, 0, 0, nullptr},
    {"i28-256", 2, 0, 0, 0, 0, nullptr},
    {"e256", 2, 0, 0, 0, 0, nullptr},
    {"i", 2, 0, 0, 0, 0, nullptr},
    {"izz", 2, 0, 0, 0, 0, nullptr},
    {"x4", 2, 0, 0, 0, 0, nullptr},
    {"U4", 2, 0, 0, 0, 0, nullptr},  // the letter is compared as written
    {"", 2, 0, 0, 0, 0, nullptr},
};

TEST_F(TransportTableTest, PortNamesGiveTheirFieldsAndDeviceIndex) {
    for (const port_name_case& c : PORT_NAME_CASES) {
        SCOPED_TRACE(c.name);
        port_name_fields fields{};
        stdout_capture out;
        int status = parse_port_name(c.name, fields);
        std::string printed = out.text();
        ASSERT_EQ(c.status, status);
        if (status != 0) {
            EXPECT_EQ(std::string("Cannot parse port name '") + c.name + "'\n", printed);
            // A refused name promises nothing about the fields, so only its message is checked.
            continue;
        }
        EXPECT_EQ("", printed);
        EXPECT_EQ(c.devIdx, port_name_devidx(fields));
        EXPECT_EQ(c.transport, fields.transport);
        EXPECT_EQ(c.address, fields.address);
        EXPECT_EQ(c.adapter, fields.adapter);
        // The length is given explicitly because a MAC may contain zero bytes, which would
        // otherwise end the string early.
        std::string mac(reinterpret_cast<const char*>(fields.dest_mac), 6);
        // A partly bad MAC still counts as given: the bytes before the bad pair are kept and the
        // rest stay zero.
        EXPECT_EQ(c.dest_mac_hex != nullptr ? 1 : 0, fields.dest_mac_given);
        EXPECT_EQ(c.dest_mac_hex != nullptr ? c.dest_mac_hex : "000000000000", hex(mac));
    }
}

TEST_F(TransportTableTest, DeviceIndexFields) {
    static_assert(devidx_address(0x1128) == 0x28);
    static_assert(devidx_adapter(0x1128) == 1);
    static_assert(devidx_type(0x2300) == TRANSPORT_ETHERNET);
    static_assert(devidx_is_explicit(0x80001028));
    static_assert(!devidx_is_explicit(0x1028));
    static_assert(!devidx_is_explicit(DEVIDX_NONE));
    // The arguments are type, adapter, address; the caller adds the explicit bit itself.
    EXPECT_EQ(0x80001028u, make_devidx(TRANSPORT_I2C, 0, 0x28) | DEVIDX_EXPLICIT);
}

// Dry-run UART opens need no device: the way to fill slots in a test.
void open_dry(const char* name, uint32_t devIdx) {
    // The flags are global and an earlier step may have changed them, so the dry run is switched
    // on for each open.
    set_transport_flags(false, true);
    stdout_capture out;
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller carries
    // on with the slot unfilled. The bitrate 0 asks for the default.
    ASSERT_EQ(0, open_transport(name, 0, devIdx)) << name;
    EXPECT_EQ("", out.text());
}

TEST_F(TransportTableTest, GetTransportFindsCurrentExplicitAndFirstSlot) {
    EXPECT_EQ(nullptr, get_transport(0));
    EXPECT_EQ(nullptr, get_transport(DEVIDX_NONE));

    open_dry("u1", 0x80000001);
    open_dry("u2", 0x80000002);
    // No current transport: the first slot in use.
    EXPECT_EQ(&run_ports()[0], get_transport(0));
    // The value looks like an I2C address, yet it finds a UART slot: with bit 31 clear, the other
    // bits aren't matched against the table.
    EXPECT_EQ(&run_ports()[0], get_transport(0x1028));
    EXPECT_EQ(&run_ports()[1], get_transport(0x80000002));
    // An explicit index must match a slot exactly; there is no fallback to the first one.
    EXPECT_EQ(nullptr, get_transport(0x80000003));
    // DEVIDX_NONE finds nothing even while slots are in use, unlike other values that aren't
    // explicit.
    EXPECT_EQ(nullptr, get_transport(DEVIDX_NONE));

    // A current transport: bit 31 clear stands for it, whatever the value.
    set_transport_flags(false, true);
    // Slots are handed out in order, so with two taken this transport lands in the third,
    // run_ports()[2].
    ASSERT_EQ(0, init_transport("u3", 0));
    EXPECT_EQ(0x0003u, current_run_devidx());
    EXPECT_EQ(&run_ports()[2], get_transport(0));
    EXPECT_EQ(&run_ports()[2], get_transport(0x1028));
    EXPECT_EQ(&run_ports()[0], get_transport(0x80000001));
}

TEST_F(TransportTableTest, SlotIsInitialisedAtAllocation) {
    open_dry("u7", 0x80000007);
    port_object& slot = run_ports()[0];
    EXPECT_EQ(1, slot.in_use);
    EXPECT_EQ(1, slot.is_open);
    EXPECT_EQ(0x80000007u, slot.devIdx);
    EXPECT_EQ(500u, slot.timeout_ms);
    // The open passed bitrate 0, which is replaced by 115200; the 230400 given further down is
    // kept as it is.
    EXPECT_EQ(115200u, slot.bitrate);
    EXPECT_EQ(7u, slot.port_number);
    // The lock exists only while the slot is taken, and it is empty again once the slot is
    // released.
    EXPECT_TRUE(slot.lock.has_value());
    EXPECT_EQ(&uart_transport_ops, slot.ops);
    EXPECT_EQ(0u, uart_receiver(slot).log_count);

    set_transport_flags(false, true);
    ASSERT_EQ(0, open_transport("u8", 230400, 0x80000008));
    EXPECT_EQ(230400u, run_ports()[1].bitrate);
}

TEST_F(TransportTableTest, FifthOpenFindsNoSlot) {
    open_dry("u1", 0x80000001);
    open_dry("u2", 0x80000002);
    open_dry("u3", 0x80000003);
    open_dry("u4", 0x80000004);
    stdout_capture out;
    // The dry run is still on from open_dry, so the refusal comes from the full table and not from
    // an absent device.
    EXPECT_EQ(2, open_transport("u5", 0, 0x80000005));
    EXPECT_EQ("No more transport slots available\n", out.text());
}

TEST_F(TransportTableTest, SameDeviceIndexTwiceIsRefused) {
    // e16 and e0 share a device index; a UART opened with it stands in for e16.
    open_dry("u1", 0x80002000);
    stdout_capture out;
    // The caller's index is taken as given and not checked against the name, which is how a UART
    // can hold an Ethernet index. Duplicates are found by index alone.
    EXPECT_EQ(2, open_transport("e0", 0, 0x80002000));
    EXPECT_EQ("Cannot allocate transport devIdx 0x80002000 because it is already allocated\n", out.text());
}

TEST_F(TransportTableTest, FailedOpensGiveTheirSlotBack) {
    // An open that must fail, with its whole output. The indexes follow the names' own packing:
    // e99 is adapter 0x63, whose low four bits give 0x2300, and u200 is 0xC8.
    struct failing_open {
        const char* name;
        uint32_t devIdx;
        const char* printed;
    };
    const failing_open cases[] = {
        // No adapter library beside the test program nor on the library path.
        {"i28", 0x80001028, "Failed to load Aardvark library \nFailed to open Aardvark adapter. Return code : 0 \n"},
        {"e99", 0x80002300, "e99 - Failed to resolve native device name \n"},  // no such device
        {"u200", 0x800000C8, "Failed to open port 'COM200' \n"},  // no such device
        {"q1", 0x80000001, "Cannot parse port name 'q1'\n"},
    };
    temp_dir dir;
    // Device lookup is pointed at a fresh temporary directory, so a real port on the host can't
    // make one of these opens succeed.
    set_serial_roots({dir.path.c_str(), dir.path.c_str(), dir.path.c_str()});
    // Far more failures than slots: none of them keeps a slot.
    for (int round = 0; round < 3; ++round) {
        // Three rounds of four make twelve failures against four slots. A slot left behind would
        // show in the next round, where the same index would be reported as already allocated.
        for (const failing_open& c : cases) {
            SCOPED_TRACE(c.name);
            stdout_capture out;
            EXPECT_EQ(2, open_transport(c.name, 0, c.devIdx));
            EXPECT_EQ(c.printed, out.text());
        }
    }
    // The inner loop runs once per slot and only gives it a const name; std::cref keeps the port
    // object from being copied into the braced list.
    for (size_t i = 0; i < TRANSPORT_SLOT_COUNT; ++i) for (const port_object& slot : {std::cref(run_ports()[i])}) {
        EXPECT_EQ(0, slot.in_use);
        EXPECT_FALSE(slot.lock.has_value());
    }
}

TEST_F(TransportTableTest, InitTransportSetsAndResetsCurrentIndex) {
    temp_dir dir;
    set_serial_roots({dir.path.c_str(), dir.path.c_str(), nullptr});
    {
        stdout_capture out;
        EXPECT_EQ(2, init_transport("i28-1", 0));
        EXPECT_EQ("Failed to load Aardvark library \nFailed to open Aardvark adapter. Return code : 0 \n", out.text());
        // The current index is set only by a successful open, so a failure leaves it at
        // DEVIDX_NONE.
        EXPECT_EQ(DEVIDX_NONE, current_run_devidx());
    }
    {
        stdout_capture out;
        EXPECT_EQ(2, init_transport("w1", 0));
        EXPECT_EQ("Cannot parse port name 'w1'\n", out.text());
        EXPECT_EQ(DEVIDX_NONE, current_run_devidx());
    }
    // The dry run starts only here, because the I2C case above has to reach the real adapter open
    // and fail there.
    set_transport_flags(false, true);
    ASSERT_EQ(0, init_transport("u4", 0));
    EXPECT_EQ(0x0004u, current_run_devidx());
    {
        // A second init_transport fails silently.
        stdout_capture out;
        EXPECT_EQ(2, init_transport("u5", 0));
        EXPECT_EQ("", out.text());
        // The refused second call must leave the first transport current.
        EXPECT_EQ(0x0004u, current_run_devidx());
    }
    stdout_capture out;
    EXPECT_EQ(0, deinit_transport());
    EXPECT_EQ("", out.text());
    EXPECT_EQ(DEVIDX_NONE, current_run_devidx());
    // Closing the current transport also gives its slot back to the table.
    EXPECT_EQ(0, run_ports()[0].in_use);
    EXPECT_FALSE(run_ports()[0].lock.has_value());
    // Nothing left to close.
    EXPECT_EQ(2, deinit_transport());
}

// Zero is the reading that an open takes as a sign of a clock hook that doesn't work.
uint32_t zero_ticks() { return 0; }
uint64_t zero_timestamp() { return 0; }
uint32_t some_ticks() { return 12345; }

TEST_F(TransportTableTest, ClockHooksThatReturnZeroAreReported) {
    set_transport_flags(false, true);
    {
        set_clock_hooks({.tick_count = zero_ticks, .timestamp_us = nullptr});
        stdout_capture out;
        // A zero tick count makes the open fail, and the slot is released again.
        EXPECT_EQ(2, open_transport("u1", 0, 0x80000001));
        EXPECT_EQ("Error: ex_get_tick_count() appears to be implemented incorrectly (returned 0 ms)\n", out.text());
        EXPECT_EQ(0, run_ports()[0].in_use);
    }
    {
        // The tick hook returns a nonzero value here so that the open gets past that check and
        // reaches the timestamp.
        set_clock_hooks({.tick_count = some_ticks, .timestamp_us = zero_timestamp});
        stdout_capture out;
        // A zero timestamp is only reported: the message is printed, but the open succeeds.
        EXPECT_EQ(0, open_transport("u1", 0, 0x80000001));
        EXPECT_EQ("Error: ex_get_timestamp_us() appears to be implemented incorrectly (returned 0 us)\n", out.text());
    }
}

TEST_F(TransportTableTest, HostClocksRunAndAgreeWithTheWallClock) {
    uint32_t ticks = ex_get_tick_count();
    uint64_t now = ex_get_timestamp_us();
    EXPECT_GT(now, 1700000000ull * 1000000ull);  // after November 2023
    usleep(20000);
    // The bounds sit below the 20 ms sleep to allow for coarse clocks, and there is no upper bound
    // because a busy machine may sleep longer. The unsigned difference stays right even if the
    // tick count wraps in between.
    EXPECT_GE(ex_get_tick_count() - ticks, 15u);
    EXPECT_GE(ex_get_timestamp_us() - now, 15000u);
}

// The options of a run that gives none: no flags, no log file, no interrupt pin.
transport_options make_options() {
    return transport_options{.debug = false, .dry_run = false, .rif_log_file = nullptr, .interrupt_pin = -1};
}

TEST_F(TransportTableTest, ApplyOptionsAttachesTheLogFileAndSetsFlags) {
    temp_dir dir;
    std::string path = dir.file("rif.cap");
    set_transport_flags(false, true);
    ASSERT_EQ(0, init_transport("u4", 0));
    transport_options request = make_options();
    request.rif_log_file = path.c_str();
    request.debug = true;
    FILE* file = nullptr;
    stdout_capture out;
    // Applying the options replaces both flags with the request's values, so the dry run set
    // before the open is off afterwards.
    EXPECT_EQ(0, apply_transport_options(request, file));
    EXPECT_EQ("", out.text());
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(transport_debug());
    EXPECT_FALSE(transport_dry_run());
    port_object* slot = get_transport(0);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(file, slot->rif_log_file);
    EXPECT_EQ(static_cast<void*>(slot), uart_receiver(*slot).log_context);
    EXPECT_NE(nullptr, uart_receiver(*slot).log_hook);
    // Attaching the log creates the file but writes nothing to it until there is traffic.
    EXPECT_EQ("", read_file_bytes(path));

    set_transport_flags(false, true);  // the port was opened in a dry run
    EXPECT_EQ(0, deinit_transport());
    // The pointer is still usable after the close because it points into the table itself. The
    // hook and its context must be gone, or a later user of the slot would log through stale
    // pointers.
    EXPECT_EQ(nullptr, uart_receiver(*slot).log_hook);
    EXPECT_EQ(nullptr, uart_receiver(*slot).log_context);
}

TEST_F(TransportTableTest, LogFileThatCannotBeCreatedIsNotAFailure) {
    set_transport_flags(false, true);
    ASSERT_EQ(0, init_transport("u4", 0));
    transport_options request = make_options();
    request.rif_log_file = "/nonexistent-dir/rif.cap";
    // These options overwrite the global flags, so the dry run is asked for again to let
    // deinit_transport close a port that has no device.
    request.dry_run = true;
    // A non-null start value shows that the call itself stores null when the file can't be
    // created.
    FILE* file = reinterpret_cast<FILE*>(1);
    stdout_capture out;
    EXPECT_EQ(0, apply_transport_options(request, file));
    EXPECT_EQ("Failed to open file '/nonexistent-dir/rif.cap' for write. Errno 2 'No such file or directory'\r\n",
              out.text());
    EXPECT_EQ(nullptr, file);
    EXPECT_EQ(nullptr, uart_receiver(*get_transport(0)).log_hook);
    EXPECT_EQ(0, deinit_transport());
}

TEST_F(TransportTableTest, InterruptPinIsRefused) {
    // One combination of transport and dry run; nosend becomes the request's dry_run. With a
    // transport, the same message is printed either way, but only a run that isn't dry fails with
    // 2. Without one, both the apply and the later close complain and return 2.
    struct interrupt_case {
        bool with_transport;
        uint8_t nosend;
        int status;
        const char* apply_text;
        const char* deinit_text;
    };
    const interrupt_case cases[] = {
        {true, 0, 2, "Interrupts aren't supported on current platform...\n", ""},
        {true, 1, 0, "Interrupts aren't supported on current platform...\n", ""},
        {false, 0, 2, "Interrupt is supported only for default transport initialized with init_transport()\n",
         "Interrupt is supported only for default transport initialized with init_transport()\n"
         "Error while closing interrupts for I2C"},
    };
    for (const interrupt_case& c : cases) {
        // The fixture resets once per test, not per row, so the loop clears the previous row's
        // transport and pin itself.
        reset_transport_state();
        set_transport_flags(false, true);
        if (c.with_transport) {
            ASSERT_EQ(0, init_transport("u4", 0));
        }
        transport_options request = make_options();
        request.interrupt_pin = 6;
        request.dry_run = c.nosend != 0;
        FILE* file = nullptr;
        {
            stdout_capture out;
            EXPECT_EQ(c.status, apply_transport_options(request, file));
            EXPECT_EQ(c.apply_text, out.text());
        }
        // The first row asks for a run that isn't dry, while its port was opened dry; the flag is
        // set again so that the close matches the open.
        set_transport_flags(false, true);
        stdout_capture out;
        EXPECT_EQ(c.with_transport ? 0 : 2, deinit_transport());
        EXPECT_EQ(c.deinit_text, out.text());
    }
}

}  // namespace
