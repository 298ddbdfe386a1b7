// The holder of one of several explicitly addressed ports, on dry-run UART
// ports (a dry run opens no device).
#include "commands/tool_ports.h"
#include "transport/uart.h"
#include "commands/command_port.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "support/process_runner.h"
#include "support/transport_test_support.h"

namespace {

// Open slots live in a table that outlasts a single test, and a device index left in it would make
// the next open of that index fail, so the state is reset on both sides.
class CommandSlotTest : public testing::Test {
protected:
    void SetUp() override { reset_transport_state(); }
    void TearDown() override { reset_transport_state(); }
};

constexpr transport_options DRY_RUN{.debug = false, .dry_run = true, .rif_log_file = nullptr, .interrupt_pin = -1};

port_arg port_word(const char* name, uint8_t auto_detect = 0) {
    return port_arg{.name = name, .devIdx = 0, .transport = TRANSPORT_UART, .auto_detect = auto_detect};
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

TEST_F(CommandSlotTest, OpensByExplicitIndexWithAPortLogFileAndClosesInOrder) {
    temp_dir dir;
    // This is only a base path: each slot adds a hyphen and its port name, so two slots never
    // share a log file. The directory is declared before the slots and so is destroyed after them.
    const std::string log = dir.file("riflog.cap");
    transport_options options = DRY_RUN;
    options.rif_log_file = log.c_str();
    command_slot slots[2];
    stdout_capture out;
    ASSERT_EQ(0, slots[0].open(port_word("u1"), options));
    ASSERT_EQ(0, slots[1].open(port_word("u2"), options));
    EXPECT_EQ("", out.text());
    EXPECT_EQ(0x80000001u, slots[0].devIdx);
    EXPECT_EQ(0x80000002u, slots[1].devIdx);
    EXPECT_TRUE(exists(log + "-u1"));
    EXPECT_TRUE(exists(log + "-u2"));
    port_object* first = get_transport(slots[0].devIdx);
    ASSERT_NE(nullptr, first);
    // The table entry logs through the very FILE the slot holds, and the receiver's log context
    // points back at that entry.
    EXPECT_EQ(slots[0].log_file, first->rif_log_file);
    EXPECT_EQ(static_cast<void*>(first), uart_receiver(*first).log_context);
    EXPECT_EQ(DEVIDX_NONE, current_run_devidx());  // never the current transport

    EXPECT_EQ(0, close_command_slots(slots, 2));
    EXPECT_EQ(nullptr, get_transport(0x80000001));
    EXPECT_EQ(nullptr, get_transport(0x80000002));
    EXPECT_EQ(nullptr, slots[0].log_file);
    EXPECT_EQ(0, slots[1].close());  // closing twice is nothing
}

TEST_F(CommandSlotTest, RefusalsSayWhyAndKeepWhatWasMade) {
    temp_dir dir;
    const std::string log = dir.file("r.cap");
    {
        command_slot slot;
        stdout_capture out;
        EXPECT_EQ(2, slot.open(port_word("ua", 1), DRY_RUN));
        EXPECT_EQ("Cannot parse port name 'ua'\n", out.text());
    }
    {
        command_slot slot;
        stdout_capture out;
        // A UART number has to fit in 0 to 255, so 300 is refused by the parser and no device is
        // tried.
        EXPECT_EQ(2, slot.open(port_word("u300"), DRY_RUN));
        EXPECT_EQ("Cannot parse port name 'u300'\n", out.text());
    }
    {
        // The interrupt pin is refused after the port's log file was made;
        // the holder closes the file when it leaves scope.
        transport_options options = DRY_RUN;
        options.dry_run = false;
        options.interrupt_pin = 3;
        options.rif_log_file = log.c_str();
        command_slot slot;
        stdout_capture out;
        // Only the pin's message is printed, with no line about a port that failed to open,
        // although the dry run is off.
        EXPECT_EQ(2, slot.open(port_word("u1"), options));
        EXPECT_EQ("Interrupt is supported only for default transport initialized with init_transport()\n",
                  out.text());
        EXPECT_NE(nullptr, slot.log_file);
        EXPECT_FALSE(slot.opened);
    }
    EXPECT_TRUE(exists(log + "-u1"));
    // An index with bit 31 clear falls back to the first slot in use when there is no current
    // transport, so null here means that no slot at all is taken.
    EXPECT_EQ(nullptr, get_transport(0));
}

TEST_F(CommandSlotTest, LeavingScopeClosesTheSlot) {
    {
        command_slot slot;
        ASSERT_EQ(0, slot.open(port_word("u7"), DRY_RUN));
        ASSERT_NE(nullptr, get_transport(0x80000007));
    }
    // Nothing called close(), so the slot's destructor must have released the table entry.
    EXPECT_EQ(nullptr, get_transport(0x80000007));
}

}  // namespace
