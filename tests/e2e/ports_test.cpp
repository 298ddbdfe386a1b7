// PORTS through the real binary, byte for byte, on a host view of the test's
// own: /sys and /dev from a fixture tree laid out as the kernel shows serial
// devices, and a private port directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/host_view.h"
#include "support/netns_fixture.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"
#include "support/unusable_pcap.h"

namespace {

// A /sys and /dev as a host with serial devices shows them: every tty in
// sys/class/tty a link into sys/devices, links relative as the kernel makes
// them, so that they resolve once the tree is mounted at /sys.
struct serial_host_tree {
    temp_dir root;
    std::string sys = root.file("sys");
    std::string dev = root.file("dev");

    serial_host_tree() {
        directories("sys/class/tty");
        directories("dev");
    }

    void directories(const std::string& relative) {
        std::error_code ignored;
        std::filesystem::create_directories(root.file(relative), ignored);
    }
    void file(const std::string& relative, const std::string& text) { write_file_bytes(root.file(relative), text); }
    void link(const std::string& target, const std::string& relative) {
        (void)symlink(target.c_str(), root.file(relative).c_str());
    }

    // A tty at sys/devices/<device_dir>/tty/<name>, its "device" link to
    // device_dir, which has a driver; type: the serial-core type, if any.
    void tty(const std::string& name, const std::string& device_dir, const std::string& type) {
        const std::string tty_dir = "sys/devices/" + device_dir + "/tty/" + name;
        directories(tty_dir);
        directories("sys/devices/" + device_dir + "/driver");
        link("../../../" + device_dir.substr(device_dir.rfind('/') + 1), tty_dir + "/device");
        if (!type.empty()) file(tty_dir + "/type", type + "\n");
        link("../../devices/" + device_dir + "/tty/" + name, "sys/class/tty/" + name);
        file("dev/" + name, "");
    }

    // A USB device with its strings; its interface 1.0 holds the ports.
    void usb_device(const std::string& dir, const std::string& product, const std::string& serial) {
        directories("sys/devices/" + dir);
        file("sys/devices/" + dir + "/idVendor", "0403\n");
        if (!product.empty()) file("sys/devices/" + dir + "/product", product + "\n");
        if (!serial.empty()) file("sys/devices/" + dir + "/serial", serial + "\n");
    }
};

const std::string NO_I2C_LIBRARY = "Failed to load Aardvark library\nFailed to get I2c devices \n";
const std::string HEADER =
    "port             name                                                description\n"
    "--------------------------------------------------------------------------------\n";

TEST(Ports, ListsTheSerialPortsOfTheHost) {
    serial_host_tree host;
    const std::string usb = "pci0000:00/0000:00:14.0/usb1";
    // A USB serial adapter with product and serial strings: its tty hangs below
    // the port device ttyUSB0 of the interface.
    host.usb_device(usb + "/1-2", "FT232R USB UART", "A10KZP3B");
    host.tty("ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0", "");
    // A CDC ACM board: its tty hangs below the interface, only a product string.
    host.usb_device(usb + "/1-3", "Pico", "");
    host.tty("ttyACM0", usb + "/1-3/1-3:1.0", "");
    // The Raspberry Pi's PL011 UART, and a phantom 8250 port (type 0).
    host.tty("ttyAMA0", "platform/soc/fe201000.serial", "32");
    host.tty("ttyS0", "platform/serial8250", "0");
    // A virtual console: no device behind it.
    host.directories("sys/devices/virtual/tty/tty1");
    host.link("../../devices/virtual/tty/tty1", "sys/class/tty/tty1");
    host.file("dev/tty1", "");

    private_port_directory ports;
    ports.link(150, "/dev/ttyAMA0");
    ports.link(151, "/dev/ttyS9");  // gone

    host_view view;
    view.bind(host.sys, "/sys").bind(host.dev, "/dev").port_directory(ports.path);
    const run_result r = view.run_kestrum({"PORTS"});
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.out, NO_I2C_LIBRARY + HEADER +
                         "u0               ttyUSB0                                             "
                         "/dev/ttyUSB0 (FT232R USB UART, S/N A10KZP3B)\n"
                         "u1               ttyACM0                                             /dev/ttyACM0 (Pico)\n"
                         "u2               ttyAMA0                                             /dev/ttyAMA0\n"
                         "u150             com150                                              /dev/ttyAMA0\n");
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Ports, AHostWithoutSerialPortsPrintsTheHeader) {
    temp_dir stage;
    private_port_directory ports;
    host_view view;
    view.hide_host_serial_ports(stage.path).port_directory(ports.path);
    const run_result r = view.run_kestrum({"PORTS"});
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    // The I2C library not installed is the common case: its line, and the
    // status stays 0.
    EXPECT_EQ(r.out, NO_I2C_LIBRARY + HEADER);
    EXPECT_EQ(r.exit_status, 0);
}

// The virtual adapter library with one free adapter at port index 0 and one
// held by another program at port index 1.
const char TWO_ADAPTERS[] = R"({ "i2c": { "adapters": [ { "port": 0, "unique_id": 1234567 },
                                                        { "port": 1, "unique_id": 7654321, "in_use": true } ] } })";

// A row: port padded to 15, two spaces, name padded to 50, two spaces, the
// description (the serial rows above pin these widths literally).
std::string row(const std::string& port, const std::string& name, const std::string& description) {
    return port + std::string(15 - port.size(), ' ') + "  " + name + std::string(50 - name.size(), ' ') + "  " +
           description + "\n";
}

std::string adapter_rows() {
    std::string rows;
    for (const char* port : {"i28", "i29", "i78", "i2f"})
        rows += row(port, "", "Aardvark S/N: 1234567 (0x0012d687), Status: ready");
    for (const char* port : {"i28-1", "i29-1", "i78-1", "i2f-1"})
        rows += row(port, "", "Aardvark S/N: 7654321 (0x0074cbb1), Status: in use");
    return rows;
}

run_options with_adapter(const sim_fixture& sim) {
    run_options options;
    options.env = {{"LD_LIBRARY_PATH", sim.i2c_library_dir}, {"KESTRUM_SIM_I2C_SOCKET", sim.i2c_socket}};
    return options;
}

TEST(Ports, ListsFourAddressesOfEveryAdapter) {
    sim_fixture adapters(TWO_ADAPTERS, i2c_sim_options());
    ASSERT_TRUE(adapters.ok) << adapters.error;
    temp_dir stage;
    private_port_directory ports;
    host_view view;
    view.hide_host_serial_ports(stage.path).port_directory(ports.path);
    const run_result r = view.run_kestrum({"PORTS"}, with_adapter(adapters));
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.out, HEADER + adapter_rows());
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Ports, AFailedAdapterListingPrintsItsLinesAndKeepsTheStatus) {
    sim_fixture adapters(R"({ "i2c": { "find_status": -100 } })", i2c_sim_options());
    ASSERT_TRUE(adapters.ok) << adapters.error;
    temp_dir stage;
    private_port_directory ports;
    ports.link(150, "/dev/full");
    host_view view;
    view.hide_host_serial_ports(stage.path).port_directory(ports.path);
    const run_result r = view.run_kestrum({"PORTS"}, with_adapter(adapters));
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.out, "Failed to get Aardvark devices list, error code -100 unknown\n"
                     "Failed to get I2c devices \n" +
                         HEADER + "u150             com150                                              /dev/full\n");
    EXPECT_EQ(r.exit_status, 0);
}

// The three transports at once: the serial fixture tree, the virtual adapter
// library with a free and a held adapter, and a network namespace whose one
// usable device is a veth end (its /sys/class/net from the namespace's own
// sysfs, mounted beside the fixture tree).
TEST(Ports, ListsEveryTransportOfAControlledHost) {
    netns_pair net;
    if (!net.ok) GTEST_SKIP() << net.skip_reason;
    sim_fixture adapters(TWO_ADAPTERS, i2c_sim_options());
    ASSERT_TRUE(adapters.ok) << adapters.error;

    serial_host_tree host;
    host.usb_device("pci0000:00/0000:00:14.0/usb1/1-2", "FT232R USB UART", "A10KZP3B");
    host.tty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0", "");
    host.tty("ttyS0", "platform/serial8250", "0");
    temp_dir stage;
    private_port_directory ports;

    host_view view;
    view.network_namespace("/run/netns/" + net.host_ns)
        .bind(host.sys, "/sys")
        .bind(host.dev, "/dev")
        .network_sysfs(stage.path)
        .port_directory(ports.path);
    const run_result r = view.run_kestrum({"PORTS"}, with_adapter(adapters));
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.out, HEADER + row("u0", "ttyUSB0", "/dev/ttyUSB0 (FT232R USB UART, S/N A10KZP3B)") + adapter_rows() +
                         row("e0-<dest-mac>", net.host_if, "N/A"));
    EXPECT_EQ(r.exit_status, 0);
}

// The capture library does not load: its lines, the other rows, status 2.
TEST(Ports, AFailedEthernetListingGivesTwo) {
    unusable_pcap pcap;
    if (!pcap.ok) GTEST_SKIP() << pcap.reason;
    temp_dir stage;
    private_port_directory ports;
    ports.link(150, "/dev/full");
    host_view view;
    view.hide_host_serial_ports(stage.path).port_directory(ports.path);
    run_options options;
    options.env = {{"LD_LIBRARY_PATH", pcap.dir.path}};
    const run_result r = view.run_kestrum({"PORTS"}, options);
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.out, NO_I2C_LIBRARY + "Failed to load libpcap\nFailed to get Ethernet devices \n" + HEADER +
                         row("u150", "com150", "/dev/full"));
    EXPECT_EQ(r.exit_status, 2);
}

}  // namespace
